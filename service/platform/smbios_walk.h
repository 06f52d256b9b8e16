#pragma once
// The walk over a raw SMBIOS table (the 8-byte header GetSystemFirmwareTable gives, then the
// structures), apart from the reader so it can be tested and fuzzed on bytes alone. Every read
// stays inside both the bytes given and the table length the header declares.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace smbios {

struct Structure {
  const std::uint8_t* data = nullptr;  // the formatted area, or null when not found
  std::size_t length = 0;              // its length byte
};

// The first structure of `type` whose formatted area is `length` bytes long; structures of that
// type with another length are skipped. The walk ends at an end-of-table structure (type 127,
// length 4) or at the table's end. A table whose header, declared length or last structure is
// cut short gives "not found".
Structure findStructure(const std::vector<std::uint8_t>& rawTable, std::uint8_t type, std::size_t length);

}  // namespace smbios
