/*
 * Writes registry scripts in the form parseRegFile reads back. regFileText lays out the header and
 * each key's section, regFileValueLine picks a form for each value, hexData wraps long hex data,
 * and utf16leWithBom encodes the result for the file. A REG_SZ value is written as a string only
 * if it passes plainString; every other value takes a dword: or hex form.
 */
#include "tools/skerry-machine/reg_file.h"

#include <cwchar>

#include "common/text_conversion.h"

namespace skerry::machine::reg {

namespace {

// The registry editor wraps hex data once a line has reached this many characters.
constexpr std::size_t kHexWrapColumn = 77;

// Escapes only backslash and quote, which readQuoted turns back into the plain characters.
std::wstring quoted(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    if (c == L'\\' || c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

// A REG_SZ written as "text" must come back as the same bytes: one terminator at the end,
// no other zero, and nothing that would break the line.
bool plainString(const std::vector<std::uint8_t>& data) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  const std::size_t units = data.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    unsigned unit = data[2 * i] | (data[2 * i + 1] << 8);
    bool last = i + 1 == units;
    // A zero unit is allowed only as the last one: bytes 61 00 00 00 pass, while data without a
    // terminator or with an inner zero is written as hex(1): instead.
    if ((unit == 0) != last) return false;
    if (unit == L'\r' || unit == L'\n') return false;
  }
  return true;
}

std::wstring hexData(const std::wstring& prefix, const std::vector<std::uint8_t>& data) {
  std::wstring out = prefix;
  std::size_t column = prefix.size();
  for (std::size_t i = 0; i < data.size(); ++i) {
    wchar_t byte[4];
    std::swprintf(byte, 4, L"%02x", static_cast<unsigned>(data[i]));
    out += byte;
    if (i + 1 == data.size()) break;
    out += L',';
    column += 3;
    // After each "xx," the column grows by 3. With the 8-character prefix "a"=hex:, the first line
    // holds 23 bytes, and each continuation line, which starts at column 2, holds 25.
    if (column >= kHexWrapColumn) {
      out += L"\\\r\n  ";
      column = 2;
    }
  }
  return out;
}

}  // namespace

std::wstring regFileValueLine(const os::RegValue& value) {
  std::wstring line = value.name.empty() ? L"@=" : quoted(value.name) + L"=";
  if (value.type == REG_SZ && plainString(value.data))
    return line + quoted(os::regStringFromBytes(value.data.data(), value.data.size()));
  if (value.type == REG_DWORD && value.data.size() == 4) {
    wchar_t number[24];
    unsigned long dword = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                          (static_cast<unsigned long>(value.data[3]) << 24);
    // Eight lower-case digits, so a value of 10 is written dword:0000000a.
    std::swprintf(number, 24, L"dword:%08lx", dword);
    return line + number;
  }
  // Values not matched above, such as a REG_DWORD of three bytes, fall to hex(N): with N in
  // lower-case hex, for example hex(7): for REG_MULTI_SZ.
  wchar_t prefix[24];
  if (value.type == REG_BINARY)
    std::swprintf(prefix, 24, L"hex:");
  else
    std::swprintf(prefix, 24, L"hex(%x):", static_cast<unsigned>(value.type));
  return hexData(line + prefix, value.data);
}

std::wstring regFileText(const std::vector<ExportedKey>& keys) {
  std::wstring text = std::wstring(kRegFileHeader) + L"\r\n\r\n";
  for (const ExportedKey& key : keys) {
    text += L"[" + key.fullName + L"]\r\n";
    for (const os::RegValue& value : key.values) text += regFileValueLine(value) + L"\r\n";
    text += L"\r\n";
  }
  return text;
}

std::string utf16leWithBom(const std::wstring& text) {
  std::vector<std::uint8_t> bytes = text::wideToUtf16le(text);
  std::string out = "\xFF\xFE";
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return out;
}

}  // namespace skerry::machine::reg
