/*
 * Converts registry value data between stored bytes and the text reg.exe prints and takes. A table
 * pairs type numbers with names for typeName and parseTypeName. queryText turns bytes into the
 * query column, and dataFromText turns "/d" text into bytes for a given type. Integers are read by
 * parseNumber and laid out least significant byte first, while string encoding is left to
 * os::regStringBytes and os::regStringFromBytes. Nothing here keeps state, so the functions can be
 * called in any order.
 */
#include "tools/skerry-machine/reg_data.h"

#include <cwchar>

#include "os/registry.h"

namespace skerry::machine::reg {

namespace {

// One row of kTypes: typeName names every row, but parseTypeName finds only rows with addable set.
struct TypeEntry {
  DWORD type;
  const wchar_t* name;
  bool addable;  // taken by "reg add /t"
};

constexpr TypeEntry kTypes[] = {
    {REG_NONE, L"REG_NONE", true},
    {REG_SZ, L"REG_SZ", true},
    {REG_EXPAND_SZ, L"REG_EXPAND_SZ", true},
    {REG_BINARY, L"REG_BINARY", true},
    {REG_DWORD, L"REG_DWORD", true},
    {5, L"REG_DWORD_BIG_ENDIAN", false},
    {6, L"REG_LINK", false},
    {REG_MULTI_SZ, L"REG_MULTI_SZ", true},
    {8, L"REG_RESOURCE_LIST", false},
    {9, L"REG_FULL_RESOURCE_DESCRIPTOR", false},
    {10, L"REG_RESOURCE_REQUIREMENTS_LIST", false},
    {REG_QWORD, L"REG_QWORD", true},
};

// Two upper-case digits per byte, high nibble first, with no separators: {0x0A, 0xFF} gives
// "0AFF", and empty data gives an empty string.
std::wstring upperHex(const std::vector<std::uint8_t>& data) {
  static const wchar_t digits[] = L"0123456789ABCDEF";
  std::wstring out;
  for (std::uint8_t byte : data) {
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
  }
  return out;
}

// Lower-case hex with a 0x prefix, so an unlisted type 20 is named "0x14" and a DWORD of 10 reads
// "0xa".
std::wstring hexNumber(unsigned long long value) {
  wchar_t buffer[24];
  std::swprintf(buffer, 24, L"0x%llx", value);
  return buffer;
}

int hexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Decimal, or hex with "0x"; reg.exe takes both.
std::optional<unsigned long long> parseNumber(const std::wstring& text, unsigned long long max) {
  // An empty /d counts as zero. "0x" alone is too short to switch base, so it is read as decimal
  // and fails on the 'x'.
  if (text.empty()) return 0ULL;
  unsigned base = 10;
  std::size_t start = 0;
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    base = 16;
    start = 2;
  }
  unsigned long long value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    int digit = hexDigit(text[i]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    // Stops before value * base + digit would pass max: with max 0xFFFFFFFF, "4294967295" fits,
    // while "4294967296" returns nothing because 429496729 exceeds (4294967295 - 6) / 10.
    if (value > (max - static_cast<unsigned>(digit)) / base) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
  }
  return value;
}

void appendString(std::vector<std::uint8_t>& out, const std::wstring& text) {
  std::vector<std::uint8_t> bytes = os::regStringBytes(text);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::wstring typeName(DWORD type) {
  for (const TypeEntry& entry : kTypes)
    if (entry.type == type) return entry.name;
  return hexNumber(type);
}

bool parseTypeName(const std::wstring& text, DWORD& type) {
  std::wstring upper = text;
  for (wchar_t& c : upper)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  for (const TypeEntry& entry : kTypes) {
    if (entry.addable && upper == entry.name) {
      type = entry.type;
      return true;
    }
  }
  return false;
}

std::wstring queryText(DWORD type, const std::vector<std::uint8_t>& data) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: return os::regStringFromBytes(data.data(), data.size());
    case REG_MULTI_SZ: {
      std::wstring joined;
      std::size_t offset = 0;
      bool first = true;
      // Each pass needs at least one two-byte unit left. Reading stops at the first empty string,
      // so any strings after an inner empty one are not shown.
      while (offset + 1 < data.size()) {
        std::wstring one = os::regStringFromBytes(data.data() + offset, data.size() - offset);
        if (one.empty()) break;  // the empty string that ends the list
        if (!first) joined += L"\\0";
        joined += one;
        first = false;
        offset += os::regStringBytes(one).size();
      }
      return joined;
    }
    case REG_DWORD:
      // Data of the wrong length falls through to the plain hex digits at the end, as does every
      // type not handled in this switch.
      if (data.size() == 4)
        return hexNumber(static_cast<unsigned long long>(data[0]) | (data[1] << 8) |
                         (data[2] << 16) | (static_cast<unsigned long long>(data[3]) << 24));
      break;
    case REG_QWORD:
      if (data.size() == 8) {
        unsigned long long value = 0;
        for (int i = 7; i >= 0; --i) value = (value << 8) | data[static_cast<std::size_t>(i)];
        return hexNumber(value);
      }
      break;
    default: break;
  }
  return upperHex(data);
}

std::optional<std::vector<std::uint8_t>> dataFromText(DWORD type, const std::wstring& text,
                                                      std::optional<wchar_t> separator) {
  std::vector<std::uint8_t> out;
  switch (type) {
    case REG_NONE:
      if (text.empty()) return out;  // no data at all, not an empty string
      appendString(out, text);
      return out;
    case REG_SZ:
    case REG_EXPAND_SZ: appendString(out, text); return out;
    case REG_DWORD: {
      auto value = parseNumber(text, 0xFFFFFFFFULL);
      if (!value) return std::nullopt;
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(*value >> (8 * i)));
      return out;
    }
    case REG_QWORD: {
      auto value = parseNumber(text, ~0ULL);
      if (!value) return std::nullopt;
      for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(*value >> (8 * i)));
      return out;
    }
    case REG_BINARY: {
      // An odd count of digits means a leading zero nibble.
      std::wstring digits = text.size() % 2 ? L"0" + text : text;
      // Each pair of digits becomes one byte: "abc" is padded to "0abc" and gives 0x0A, 0xBC. Any
      // non-hex character fails the whole text.
      for (std::size_t i = 0; i < digits.size(); i += 2) {
        int high = hexDigit(digits[i]), low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
      }
      return out;
    }
    case REG_MULTI_SZ: {
      // The default separator is the two characters backslash and zero, the same text queryText
      // joins the strings with.
      const std::wstring sep = separator ? std::wstring(1, *separator) : std::wstring(L"\\0");
      if (!text.empty()) {
        std::size_t start = 0;
        for (;;) {
          std::size_t end = text.find(sep, start);
          std::wstring item = text.substr(start, end == std::wstring::npos ? end : end - start);
          if (item.empty()) return std::nullopt;  // reg.exe refuses empty strings in the list
          appendString(out, item);
          if (end == std::wstring::npos) break;
          start = end + sep.size();
        }
      }
      // Two zero bytes end the list, so empty text gives only these. A leading, trailing or
      // doubled separator makes an empty item and fails in the loop.
      out.push_back(0);
      out.push_back(0);
      return out;
    }
    // Any other type, even one typeName knows, has no text form and fails.
    default: return std::nullopt;
  }
}

}  // namespace skerry::machine::reg
