#include "service/platform/smbios_walk.h"

namespace smbios {

namespace {
constexpr std::size_t kRawHeaderSize = 8;
constexpr std::size_t kStructureHeaderSize = 4;
constexpr std::uint8_t kEndOfTableType = 127;
}  // namespace

Structure findStructure(const std::vector<std::uint8_t>& rawTable, std::uint8_t type, std::size_t length) {
  if (rawTable.size() < kRawHeaderSize) return {};
  const std::size_t declared = static_cast<std::size_t>(rawTable[4]) | (static_cast<std::size_t>(rawTable[5]) << 8) |
                               (static_cast<std::size_t>(rawTable[6]) << 16) |
                               (static_cast<std::size_t>(rawTable[7]) << 24);
  // A table shorter than it says it is was cut off: nothing in it is trusted.
  if (declared > rawTable.size() - kRawHeaderSize) return {};
  const std::uint8_t* table = rawTable.data() + kRawHeaderSize;

  std::size_t at = 0;
  while (at + kStructureHeaderSize <= declared) {
    const std::uint8_t structureType = table[at];
    const std::size_t formattedLength = table[at + 1];
    // A formatted area shorter than its own header, or past the end, means a damaged table.
    if (formattedLength < kStructureHeaderSize || at + formattedLength > declared) return {};
    if (structureType == type && formattedLength == length) return {table + at, formattedLength};
    if (structureType == kEndOfTableType && formattedLength == kStructureHeaderSize) return {};
    // Skip the formatted area, then the string set up to and including its two zero bytes.
    std::size_t next = at + formattedLength;
    while (true) {
      if (next + 1 >= declared) return {};
      if (table[next] == 0 && table[next + 1] == 0) break;
      ++next;
    }
    at = next + 2;
  }
  return {};
}

}  // namespace smbios
