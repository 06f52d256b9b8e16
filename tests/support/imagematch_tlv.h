#pragma once
// Builders for the BIOS SAR "tlv.bin": little-endian TLVs (type uint32, length uint32, value)
// nested under the root TLV, written from a few lines of C++.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace skerry::test::imagematch::tlv {

inline constexpr std::uint32_t kRoot = 0xF1B0F1B0;

std::string u8(std::uint8_t value);
std::string u16(std::uint16_t value);
std::string u32(std::uint32_t value);
std::string i16(std::int16_t value);

// One TLV with the value's own length.
std::string item(std::uint32_t type, const std::string& value);
// One TLV whose length field says `length` whatever the value holds.
std::string itemWithLength(std::uint32_t type, std::uint32_t length, const std::string& value);
// A NUL-terminated text.
std::string text(const std::string& value);
// The whole file: the root TLV around the children (root length = file size - 8).
std::string file(const std::vector<std::string>& children);
// A container TLV (kind 1, 2 or 3) around its sub-TLVs.
std::string container(std::uint32_t type, const std::vector<std::string>& subTlvs);

// Entries of the list sub-TLVs.
std::string sarTableEntry(std::uint16_t tableIndex, std::uint8_t algorithm, std::uint8_t dbOffset);
std::string biosConfigEntry(std::uint8_t region, std::uint8_t deviceMode, std::uint8_t coSarModeCount,
                            std::uint8_t coSarMode, std::uint8_t tableIndex);
std::string sarSwitchEntry(std::uint8_t region, std::uint8_t sarType, std::uint8_t dbOffset);
std::string regionEntry(std::uint16_t mcc, std::uint8_t region, const std::string& country3);

// A band entry of a record: RAT code, an unused byte, band number, then the int16 values.
std::string band(std::uint8_t rat, std::uint16_t bandNumber, std::initializer_list<std::int16_t> values);
// The header of a SAR table (0x10005): kind and number.
std::string sarTableHeader(std::uint8_t kind, std::uint8_t number);

}  // namespace skerry::test::imagematch::tlv
