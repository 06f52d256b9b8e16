#pragma once
// The text rules the tables and checks share: ASCII case folding (the library compares the
// way the C runtime's lower-casing does, byte by byte), and the lenient number readings of
// table attributes.
#include <cstdint>
#include <string>
#include <string_view>

namespace imagematch {

std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);
// Both sides lower-cased, then compared for equality.
bool equalsIgnoreCase(std::string_view left, std::string_view right);

// Decimal as atoi reads it: leading blanks, an optional sign, the leading digits; no digits
// reads 0. Saturates at the int range instead of overflowing.
int parseDecimal(std::string_view text);
long long parseDecimalWide(std::string_view text);

// The leading hexadecimal digits as a signed 32-bit value; no digits reads 0 and anything
// above 0x7FFFFFFF reads as 0x7FFFFFFF.
std::int32_t parseHexCapped(std::string_view text);

// A null C string reads as empty text.
inline std::string textOf(const char* text) { return text ? std::string(text) : std::string(); }

// UTF-8 (the host's ANSI code page) to the wide paths and names os/ takes, and back.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view wideText);

}  // namespace imagematch
