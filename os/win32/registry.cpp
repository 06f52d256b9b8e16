/*
 * RegistryKey owns one open HKEY inside an Impl, which also keeps the root and subkey path it was
 * reached by. open and create fill the caller's key only on success, and deleteTree works from a
 * root without any open key. Each instance method answers ERROR_INVALID_HANDLE once the key is
 * closed. Value reads go through readWholeValue, which asks for the size and then reads, retrying
 * if the value grew in between; the typed queries then check the registry type before converting.
 * Both enumerations collect names by index, sort them, and enumValues then reads each value.
 */
#include "os/registry.h"

#include <algorithm>

#include "os/portable/registry_values.h"
#include "os/win32/event_internal.h"
#include "os/win32/unique_handle.h"
#include "os/win32/win32_support.h"

namespace os {

// The Impl's existence is what isOpen tests; the ScopedHandle inside closes the key when the Impl
// is destroyed.
struct RegistryKey::Impl {
  detail::UniqueRegistryKey key;
  RegRoot root = RegRoot::LocalMachine;
  std::wstring path;
};

namespace {

HKEY rootKey(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegRoot::Users: return HKEY_USERS;
    case RegRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
  }
  return nullptr;
}

// Names are compared as the registry compares them: ordinal, without regard to case.
void sortAsTheRegistryCompares(std::vector<std::wstring>& names) {
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                /*ignoreCase=*/TRUE) == CSTR_LESS_THAN;
  });
}

// Takes over `key`: from here the Impl's ScopedHandle closes it. A predefined root handle would
// not be closed, since RegistryKeyTraits never treats those as owned.
std::unique_ptr<RegistryKey::Impl> adopt(HKEY key, RegRoot root, const std::wstring& subKey) {
  auto impl = std::make_unique<RegistryKey::Impl>();
  impl->key.reset(key);
  impl->root = root;
  impl->path = subKey;
  return impl;
}

}  // namespace

RegistryKey::RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

bool RegistryKey::isOpen() const { return impl_ != nullptr; }
void RegistryKey::close() { impl_.reset(); }
// A closed key also answers LocalMachine, so isOpen must be checked to tell the two apart.
RegRoot RegistryKey::root() const { return impl_ ? impl_->root : RegRoot::LocalMachine; }

const std::wstring& RegistryKey::path() const {
  // A function-local static, so the returned reference stays valid while the key is closed or
  // after it is closed.
  static const std::wstring kNone;
  return impl_ ? impl_->path : kNone;
}

// The access mask goes to Windows as it is, KEY_WOW64_32KEY and KEY_WOW64_64KEY included.
DWORD RegistryKey::open(RegRoot root, const std::wstring& subKey, DWORD access, RegistryKey& out) {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(rootKey(root), subKey.c_str(), /*options=*/0, access, &key);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  // Replacing out.impl_ destroys any Impl `out` held before, closing that key. On failure `out`
  // was left exactly as it was.
  out.impl_ = adopt(key, root, subKey);
  return ERROR_SUCCESS;
}

DWORD RegistryKey::create(RegRoot root, const std::wstring& subKey, DWORD access, RegistryKey& out,
                          bool* created) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  const LSTATUS status = RegCreateKeyExW(rootKey(root), subKey.c_str(), /*reserved=*/0, /*class=*/nullptr,
                                         REG_OPTION_NON_VOLATILE, access, /*security=*/nullptr, &key,
                                         &disposition);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  // `created` is optional; an existing key that was opened yields false.
  if (created) *created = disposition == REG_CREATED_NEW_KEY;
  out.impl_ = adopt(key, root, subKey);
  return ERROR_SUCCESS;
}

DWORD RegistryKey::deleteTree(RegRoot root, const std::wstring& subKey) {
  // Named through its parent, the key goes too, not only what it holds.
  return static_cast<DWORD>(RegDeleteTreeW(rootKey(root), subKey.c_str()));
}

DWORD RegistryKey::queryValue(const std::wstring& name, DWORD* type, void* data, DWORD* size) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  return static_cast<DWORD>(RegQueryValueExW(impl_->key.get(), name.c_str(), /*reserved=*/nullptr, type,
                                             static_cast<BYTE*>(data), size));
}

DWORD RegistryKey::setValue(const std::wstring& name, DWORD type, const void* data, DWORD size) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  return static_cast<DWORD>(
      RegSetValueExW(impl_->key.get(), name.c_str(), /*reserved=*/0, type, static_cast<const BYTE*>(data), size));
}

DWORD RegistryKey::deleteValue(const std::wstring& name) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  return static_cast<DWORD>(RegDeleteValueW(impl_->key.get(), name.c_str()));
}

namespace {

// The value may change between asking its size and reading it: ask again until it fits.
DWORD readWholeValue(const RegistryKey& key, const std::wstring& name, DWORD& type, std::vector<std::uint8_t>& bytes) {
  // Example: the first query reports 10 bytes, but the value grows to 20 before the second query.
  // The read then answers ERROR_MORE_DATA, and the loop sizes the buffer again.
  for (;;) {
    DWORD size = 0;
    DWORD result = key.queryValue(name, &type, nullptr, &size);
    if (result != ERROR_SUCCESS) return result;
    bytes.assign(size, 0);
    result = key.queryValue(name, &type, bytes.data(), &size);
    if (result == ERROR_MORE_DATA) continue;
    // Trims the buffer when the value shrank between the two queries. It also runs when the second
    // query fails with another error, and that error is returned.
    bytes.resize(size);
    return result;
  }
}

}  // namespace

DWORD RegistryKey::queryString(const std::wstring& name, std::wstring& out) const {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> bytes;
  const DWORD result = readWholeValue(*this, name, type, bytes);
  if (result != ERROR_SUCCESS) return result;
  // A successful read of any other type still fails here, and `out` is left unchanged.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  out = regStringFromBytes(bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

DWORD RegistryKey::queryMultiString(const std::wstring& name, std::vector<std::wstring>& out) const {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> bytes;
  const DWORD result = readWholeValue(*this, name, type, bytes);
  if (result != ERROR_SUCCESS) return result;
  if (type != REG_MULTI_SZ) return ERROR_INVALID_DATA;
  out = detail::multiStringFromBytes(bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

DWORD RegistryKey::enumSubKeys(std::vector<std::wstring>& names) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  names.clear();
  wchar_t name[256];  // a key name has at most 255 characters
  // Enumeration goes by index until ERROR_NO_MORE_ITEMS. Any other error returns at once, leaving
  // the names gathered so far in `names`, unsorted.
  for (DWORD index = 0;; ++index) {
    // Reset on each pass because the call overwrites `length` with the name's length, which
    // excludes the terminator.
    DWORD length = static_cast<DWORD>(std::size(name));
    const LSTATUS status = RegEnumKeyExW(impl_->key.get(), index, name, &length, /*reserved=*/nullptr,
                                         /*class=*/nullptr, /*classLength=*/nullptr, /*lastWrite=*/nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    names.emplace_back(name, length);
  }
  // With case ignored, "Run" and "RUN" compare equal. std::sort is not stable, so their relative
  // order is not fixed.
  sortAsTheRegistryCompares(names);
  return ERROR_SUCCESS;
}

DWORD RegistryKey::enumValues(std::vector<RegValue>& values) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  values.clear();
  std::vector<std::wstring> names;
  DWORD longestName = 0;
  // The longest value name is counted in characters without the terminator, hence the extra slot
  // on the next line.
  LSTATUS status = RegQueryInfoKeyW(impl_->key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, &longestName, nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  std::vector<wchar_t> name(longestName + 1);
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    status = RegEnumValueW(impl_->key.get(), index, name.data(), &length, /*reserved=*/nullptr,
                           /*type=*/nullptr, /*data=*/nullptr, /*size=*/nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    names.emplace_back(name.data(), length);
  }
  sortAsTheRegistryCompares(names);
  // Data is read after sorting, so `values` comes out in name order.
  for (const std::wstring& valueName : names) {
    RegValue value;
    value.name = valueName;
    // A value deleted since the listing is left out, as a later listing would.
    if (readWholeValue(*this, valueName, value.type, value.data) == ERROR_SUCCESS)
      values.push_back(std::move(value));
  }
  return ERROR_SUCCESS;
}

DWORD RegistryKey::flush() {
  if (!impl_) return ERROR_INVALID_HANDLE;
  return static_cast<DWORD>(RegFlushKey(impl_->key.get()));
}

DWORD RegistryKey::notifyChange(bool watchSubtree, DWORD filter, const Event& event) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  HANDLE handle = detail::EventNative::handle(event);
  // The event must own a native handle; an empty Event is refused before anything is registered.
  if (!handle) return ERROR_INVALID_PARAMETER;
  // Thread-agnostic: the registration outlives the thread that made it (pool threads end).
  return static_cast<DWORD>(RegNotifyChangeKeyValue(impl_->key.get(), watchSubtree ? TRUE : FALSE,
                                                    filter | REG_NOTIFY_THREAD_AGNOSTIC, handle,
                                                    /*asynchronous=*/TRUE));
}

}  // namespace os
