// What the registry facility builds on queryValue/setValue, and the value encodings: the same
// on every platform.
#include "common/text_conversion.h"
#include "os/portable/registry_values.h"
#include "os/registry.h"

namespace os {

namespace detail {

// Takes little-endian UTF-16 units two bytes at a time, and an odd last byte is ignored. For
// example, "a\0b\0\0" gives {"a","b"}, while "\0a\0" gives an empty list because a leading
// terminator is an empty first string.
std::vector<std::wstring> multiStringFromBytes(const std::uint8_t* data, std::size_t size) {
  std::vector<std::wstring> strings;
  std::u16string current;
  for (std::size_t i = 0; data && i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit != 0) {
      current += unit;
      continue;
    }
    // A terminator right after another one, or at the very start, is the empty string that closes
    // the list, and nothing after it is read.
    if (current.empty()) break;
    strings.push_back(text::utf16ToWide(current));
    current.clear();
  }
  if (!current.empty()) strings.push_back(text::utf16ToWide(current));
  return strings;
}

}  // namespace detail

namespace {

// A fixed-width little-endian value (REG_DWORD, REG_QWORD): any other type or size is
// ERROR_INVALID_DATA.
DWORD queryLittleEndian(const RegistryKey& key, const std::wstring& name, DWORD wantedType,
                        DWORD width, std::uint64_t& out) {
  DWORD type = REG_NONE;
  std::uint8_t bytes[8];
  // size offers queryValue exactly width bytes; a longer value comes back as ERROR_MORE_DATA,
  // which here means the wrong kind of value, not a buffer to grow.
  DWORD size = width;
  DWORD result = key.queryValue(name, &type, bytes, &size);
  if (result == ERROR_MORE_DATA) return ERROR_INVALID_DATA;
  if (result != ERROR_SUCCESS) return result;
  // A REG_DWORD query on a REG_QWORD value, or a 2-byte REG_DWORD, ends here.
  if (type != wantedType || size != width) return ERROR_INVALID_DATA;
  std::uint64_t value = 0;
  // Assembled from the highest byte down: bytes 78 56 34 12 give 0x12345678.
  for (DWORD i = width; i-- > 0;) value = (value << 8) | bytes[i];
  out = value;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD RegistryKey::queryDword(const std::wstring& name, DWORD& out) const {
  std::uint64_t value = 0;
  const DWORD result = queryLittleEndian(*this, name, REG_DWORD, 4, value);
  if (result == ERROR_SUCCESS) out = static_cast<DWORD>(value);
  return result;
}

DWORD RegistryKey::queryQword(const std::wstring& name, QWORD& out) const {
  std::uint64_t value = 0;
  const DWORD result = queryLittleEndian(*this, name, REG_QWORD, 8, value);
  if (result == ERROR_SUCCESS) out = value;
  return result;
}

DWORD RegistryKey::setDword(const std::wstring& name, DWORD value) {
  std::uint8_t bytes[4];
  // Lowest byte first, the inverse of queryLittleEndian: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return setValue(name, REG_DWORD, bytes, sizeof bytes);
}

DWORD RegistryKey::setQword(const std::wstring& name, QWORD value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return setValue(name, REG_QWORD, bytes, sizeof bytes);
}

DWORD RegistryKey::setString(const std::wstring& name, const std::wstring& value) {
  std::vector<std::uint8_t> bytes = regStringBytes(value);
  return setValue(name, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}

DWORD RegistryKey::setMultiString(const std::wstring& name,
                                  const std::vector<std::wstring>& values) {
  std::vector<std::uint8_t> bytes;
  // Each string goes in with its own two-byte terminator. An empty string among values therefore
  // reads back, through multiStringFromBytes, as the end of the list.
  for (const std::wstring& value : values) {
    std::vector<std::uint8_t> one = regStringBytes(value);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  // An empty values vector stores just these two bytes.
  bytes.push_back(0);  // the empty string that ends the list
  bytes.push_back(0);
  return setValue(name, REG_MULTI_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}

const wchar_t* regRootName(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine: return L"HKEY_LOCAL_MACHINE";
    case RegRoot::CurrentUser: return L"HKEY_CURRENT_USER";
    case RegRoot::Users: return L"HKEY_USERS";
    case RegRoot::ClassesRoot: return L"HKEY_CLASSES_ROOT";
    case RegRoot::CurrentConfig: return L"HKEY_CURRENT_CONFIG";
  }
  // Reached for any RegRoot value that the switch does not name.
  return L"";
}

bool parseRegRoot(const std::wstring& text, RegRoot& out) {
  static const struct {
    const wchar_t* longName;
    const wchar_t* shortName;
    RegRoot root;
  } roots[] = {
      {L"HKEY_LOCAL_MACHINE", L"HKLM", RegRoot::LocalMachine},
      {L"HKEY_CURRENT_USER", L"HKCU", RegRoot::CurrentUser},
      {L"HKEY_USERS", L"HKU", RegRoot::Users},
      {L"HKEY_CLASSES_ROOT", L"HKCR", RegRoot::ClassesRoot},
      {L"HKEY_CURRENT_CONFIG", L"HKCC", RegRoot::CurrentConfig},
  };
  std::wstring upper;
  // Only ASCII a-z is upper-cased, so "hkLm" matches HKLM while any other character is compared as
  // given.
  for (wchar_t c : text) upper += (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
  for (const auto& entry : roots) {
    if (upper == entry.longName || upper == entry.shortName) {
      out = entry.root;
      return true;
    }
  }
  return false;
}

std::vector<std::uint8_t> regStringBytes(const std::wstring& text) {
  std::vector<std::uint8_t> bytes = text::wideToUtf16le(text);
  // The converted text is followed by two zero bytes, the REG_SZ terminator.
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::wstring regStringFromBytes(const std::uint8_t* data, std::size_t size) {
  return text::utf16leToWide(data, size);
}

}  // namespace os
