/*
 * Converts a GUID to its 38-character braced text with uppercase hex digits and parses text back,
 * with or without braces and in either letter case. Parsing reads Data1, Data2 and Data3 most
 * significant byte first, as they appear in the text, and leaves `out` untouched on any failure.
 */
#include <cctype>
#include <cstdio>

#include "os/trace.h"

namespace os {

std::string guidToString(const GUID& guid) {
  char text[40];
  // 38 characters plus the terminator fit in the 40-byte buffer.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

bool parseGuid(std::string_view text, GUID& out) {
  // Braces are stripped only when both are present; a lone brace leaves 37 or 38 characters and
  // fails the length check.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    text = text.substr(1, 36);
  if (text.size() != 36) return false;
  std::uint8_t bytes[16];
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Dashes must sit at exactly these positions of the 36-character form.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    int value = 0;
    for (int half = 0; half < 2; ++half, ++i) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
      if (c >= '0' && c <= '9')
        value = value * 16 + (c - '0');
      else if (c >= 'a' && c <= 'f')
        value = value * 16 + (c - 'a' + 10);
      else
        return false;
    }
    // 32 hex digit pairs between the four dashes fill exactly the 16 bytes.
    bytes[count++] = static_cast<std::uint8_t>(value);
  }
  // Text beginning "12345678-" yields Data1 0x12345678.
  out.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
              (std::uint32_t{bytes[2]} << 8) | bytes[3];
  out.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  out.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) out.Data4[i] = bytes[8 + i];
  return true;
}

}  // namespace os
