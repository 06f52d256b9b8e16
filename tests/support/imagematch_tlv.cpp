/*
 * Encodes byte strings for tests of the BIOS SAR binary. Integers are written little-endian by
 * building u16 from two u8 and u32 from two u16. item puts the type and length in front of a
 * value; container joins already-encoded sub-TLVs into one item's value, and file wraps everything
 * in the root TLV. The entry helpers pack fixed-layout records with no padding.
 */
#include "tests/support/imagematch_tlv.h"

namespace skerry::test::imagematch::tlv {

std::string u8(std::uint8_t value) { return std::string(1, static_cast<char>(value)); }

// Low byte first: 0x1234 gives the bytes 0x34, 0x12.
std::string u16(std::uint16_t value) { return u8(static_cast<std::uint8_t>(value)) + u8(static_cast<std::uint8_t>(value >> 8)); }

std::string u32(std::uint32_t value) {
  return u16(static_cast<std::uint16_t>(value)) + u16(static_cast<std::uint16_t>(value >> 16));
}

// Keeps the two's-complement bits, so -1 becomes 0xFF, 0xFF.
std::string i16(std::int16_t value) { return u16(static_cast<std::uint16_t>(value)); }

std::string itemWithLength(std::uint32_t type, std::uint32_t length, const std::string& value) {
  return u32(type) + u32(length) + value;
}

// The length counts only the value, not the 8 header bytes; an empty value gives length 0.
std::string item(std::uint32_t type, const std::string& value) {
  return itemWithLength(type, static_cast<std::uint32_t>(value.size()), value);
}

// The NUL is part of the value, so "ab" encodes as 3 bytes and an item around it has length 3.
std::string text(const std::string& value) { return value + std::string(1, '\0'); }

std::string container(std::uint32_t type, const std::vector<std::string>& subTlvs) {
  std::string value;
  for (const std::string& sub : subTlvs) value += sub;
  return item(type, value);
}

// The root's length is the total size of its children, which is the file size minus 8.
std::string file(const std::vector<std::string>& children) { return container(kRoot, children); }

std::string sarTableEntry(std::uint16_t tableIndex, std::uint8_t algorithm, std::uint8_t dbOffset) {
  return u16(tableIndex) + u8(algorithm) + u8(dbOffset);
}

std::string biosConfigEntry(std::uint8_t region, std::uint8_t deviceMode, std::uint8_t coSarModeCount,
                            std::uint8_t coSarMode, std::uint8_t tableIndex) {
  return u8(region) + u8(deviceMode) + u8(coSarModeCount) + u8(coSarMode) + u8(tableIndex);
}

std::string sarSwitchEntry(std::uint8_t region, std::uint8_t sarType, std::uint8_t dbOffset) {
  return u8(region) + u8(sarType) + u8(dbOffset);
}

std::string regionEntry(std::uint16_t mcc, std::uint8_t region, const std::string& country3) {
  std::string country = country3;
  // Pads a short code with NULs and cuts a longer one to 3 bytes, so each entry is always 6 bytes.
  country.resize(3, '\0');
  return u16(mcc) + u8(region) + country;
}

std::string band(std::uint8_t rat, std::uint16_t bandNumber, std::initializer_list<std::int16_t> values) {
  // 4 header bytes, the second always zero, then 2 bytes per value.
  std::string out = u8(rat) + u8(0) + u16(bandNumber);
  for (std::int16_t value : values) out += i16(value);
  return out;
}

// The value is always 2 bytes, so the whole item is 10 bytes.
std::string sarTableHeader(std::uint8_t kind, std::uint8_t number) { return item(0x10005, u8(kind) + u8(number)); }

}  // namespace skerry::test::imagematch::tlv
