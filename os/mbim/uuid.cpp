/*
 * Parses and formats UUID text in narrow and wide forms. One template parser serves both widths:
 * it reads hex digit pairs into bytes in text order, skipping dashes at fixed positions.
 * Formatting does the reverse and adds braces, while comparison and constant building both go
 * through the parser.
 */
#include "os/mbim/uuid.h"

namespace mbim {
namespace {

// The character arrives widened to uint32 so narrow and wide text share one check; -1 marks a
// non-hex character.
int hexValue(std::uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <typename Char>
bool parseText(std::basic_string_view<Char> text, Uuid& out) {
  if (text.size() == 38) {
    if (text.front() != Char('{') || text.back() != Char('}')) return false;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return false;
  Uuid parsed;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    // These are the dash positions of the unbraced text. Each group between dashes has an even
    // number of digits, so a pair never straddles a dash or the end.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != Char('-')) return false;
      ++i;
      continue;
    }
    const int hi = hexValue(static_cast<std::uint32_t>(text[i]));
    const int lo = hexValue(static_cast<std::uint32_t>(text[i + 1]));
    if (hi < 0 || lo < 0) return false;
    parsed.bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  // `out` is written only after the whole text parsed, so a failed parse leaves it unchanged.
  out = parsed;
  return true;
}

}  // namespace

bool parseUuid(std::string_view text, Uuid& out) { return parseText(text, out); }
bool parseUuid(std::wstring_view text, Uuid& out) { return parseText(text, out); }

std::string formatUuid(const Uuid& uuid, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text = "{";
  for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[uuid.bytes[i] >> 4];
    text += digits[uuid.bytes[i] & 0x0F];
  }
  text += '}';
  return text;
}

std::wstring formatUuidWide(const Uuid& uuid, bool upperCase) {
  const std::string narrow = formatUuid(uuid, upperCase);
  // Widening each char works because the formatted text holds only ASCII.
  return std::wstring(narrow.begin(), narrow.end());
}

bool sameUuidText(std::string_view a, std::string_view b) {
  Uuid ua;
  Uuid ub;
  return parseUuid(a, ua) && parseUuid(b, ub) && ua == ub;
}

bool sameUuidText(std::wstring_view a, std::wstring_view b) {
  Uuid ua;
  Uuid ub;
  return parseUuid(a, ua) && parseUuid(b, ub) && ua == ub;
}

Uuid uuidFromText(std::string_view text) {
  Uuid uuid;
  parseUuid(text, uuid);
  return uuid;
}

}  // namespace mbim
