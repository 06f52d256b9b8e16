/*
 * ASCII text helpers shared by the table readers: case mapping and case-insensitive equality that
 * touch only A to Z, a decimal parser clamped to int, and a hexadecimal parser capped at
 * 0x7FFFFFFF. UTF-8/wide conversion is done by the common text conversion routines.
 */
#include "imagematch/text/text_rules.h"

#include <climits>

#include "common/text_conversion.h"

namespace imagematch {

namespace {

// Bytes outside A-Z and a-z pass unchanged, including every byte of multi-byte UTF-8.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string toLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string toUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

bool equalsIgnoreCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i)
    if (lowerAscii(left[i]) != lowerAscii(right[i])) return false;
  return true;
}

long long parseDecimalWide(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  // Parsing takes blanks, then one optional sign, then digits up to the first non-digit. "
  // -42abc" gives -42, and empty text gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  constexpr long long kLimit = LLONG_MAX / 10 - 10;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once the value reaches kLimit, further digits stop growing it, so the multiplication cannot
    // overflow; parseDecimal then clamps to the int range.
    if (value < kLimit) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

int parseDecimal(std::string_view text) {
  long long value = parseDecimalWide(text);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::int32_t parseHexCapped(std::string_view text) {
  std::int64_t value = 0;
  for (char c : text) {
    int digit = hexDigit(c);
    // Parsing stops at the first non-hex character, with no blank or sign handling: "1G" gives 1
    // and " 1" gives 0. "FFFFFFFF" passes the cap on the eighth digit and returns 0x7FFFFFFF.
    if (digit < 0) break;
    value = value * 16 + digit;
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<std::int32_t>(value);
}

std::wstring wide(std::string_view utf8) { return text::utf8ToWide(utf8); }
std::string narrow(std::wstring_view wideText) { return text::wideToUtf8(wideText); }

}  // namespace imagematch
