/*
 * Formats a Guid as braced uppercase hex text and parses it back, accepting the text with or
 * without braces and hex digits of either case; parsing writes out only when the whole text is
 * valid.
 */
#include <cstdio>

#include "os/machine_state.h"
#include "common/text_conversion.h"

namespace os {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at text[at].
bool readHex(const std::string& text, std::size_t at, std::size_t digits, std::uint64_t& out) {
  out = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    // No bounds check here: parseGuid has already fixed the text at 36 characters, so every offset
    // it passes is inside.
    int value = hexValue(text[at + i]);
    if (value < 0) return false;
    // Each digit shifts in four bits, so "1A" gives 0x1A.
    out = (out << 4) | static_cast<std::uint64_t>(value);
  }
  return true;
}

}  // namespace

std::string guidToString(const Guid& guid) {
  char text[40];
  // Gives 38 characters, for example "{0123ABCD-0001-0002-0304-05060708090A}", which fits the
  // 40-byte buffer.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2],
                guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
  return text;
}

std::wstring guidToWideString(const Guid& guid) { return text::utf8ToWide(guidToString(guid)); }

bool parseGuid(const std::string& input, Guid& out) {
  std::string text = input;
  // Braces are stripped only when both are there and the length is 38; a single brace leaves a
  // length that fails the next test.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  // The four dashes are at fixed positions of the 36-character form.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return false;
  Guid guid;
  std::uint64_t value = 0;
  if (!readHex(text, 0, 8, value)) return false;
  guid.data1 = static_cast<std::uint32_t>(value);
  if (!readHex(text, 9, 4, value)) return false;
  guid.data2 = static_cast<std::uint16_t>(value);
  if (!readHex(text, 14, 4, value)) return false;
  guid.data3 = static_cast<std::uint16_t>(value);
  // The offsets step over the dash at 23 between the second and third byte of data4.
  const std::size_t byteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (std::size_t i = 0; i < 8; ++i) {
    if (!readHex(text, byteAt[i], 2, value)) return false;
    guid.data4[i] = static_cast<std::uint8_t>(value);
  }
  out = guid;
  return true;
}

bool parseGuid(const std::wstring& text, Guid& out) {
  // Non-ASCII text is refused before conversion, since multi-byte UTF-8 would shift the fixed
  // offsets.
  for (wchar_t c : text)
    if (c > 0x7F) return false;
  return parseGuid(text::wideToUtf8(text), out);
}

}  // namespace os
