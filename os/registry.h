#pragma once
// The registry of the machine, with RegOpenKeyEx/RegQueryValueEx/RegNotifyChangeKeyValue
// semantics. On the host it is a store in the machine root, shared by every process of that
// root, safe against concurrent writers and never left half written.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/win32_number.h"
#include "common/win32_types.h"
#include "os/event.h"

namespace os {

enum class RegRoot { LocalMachine, CurrentUser, Users, ClassesRoot, CurrentConfig };

// "HKEY_LOCAL_MACHINE" etc., and the parse of both the long and the short ("HKLM") forms.
const wchar_t* regRootName(RegRoot root);
bool parseRegRoot(const std::wstring& text, RegRoot& out);

// Access rights. A handle allows only what its mask grants, on the host as on Windows: queries
// and enumValues need KEY_QUERY_VALUE, setValue/deleteValue KEY_SET_VALUE, enumSubKeys
// KEY_ENUMERATE_SUB_KEYS, notifyChange KEY_NOTIFY; a call without its right fails with
// ERROR_ACCESS_DENIED. GENERIC_READ/WRITE/ALL and MAXIMUM_ALLOWED map as the registry maps them.
// flush() and the static create/deleteTree need no right of a handle.
SKERRY_WIN32_NUMBER(DWORD, KEY_QUERY_VALUE, 0x0001);
SKERRY_WIN32_NUMBER(DWORD, KEY_SET_VALUE, 0x0002);
SKERRY_WIN32_NUMBER(DWORD, KEY_CREATE_SUB_KEY, 0x0004);
SKERRY_WIN32_NUMBER(DWORD, KEY_ENUMERATE_SUB_KEYS, 0x0008);
SKERRY_WIN32_NUMBER(DWORD, KEY_NOTIFY, 0x0010);
SKERRY_WIN32_NUMBER(DWORD, KEY_READ, 0x20019);
SKERRY_WIN32_NUMBER(DWORD, KEY_WRITE, 0x20006);
SKERRY_WIN32_NUMBER(DWORD, KEY_ALL_ACCESS, 0xF003F);
// The 32- or 64-bit view of the registry: honoured on Windows; the host store has one view
// and ignores them.
SKERRY_WIN32_NUMBER(DWORD, KEY_WOW64_64KEY, 0x0100);
SKERRY_WIN32_NUMBER(DWORD, KEY_WOW64_32KEY, 0x0200);

struct RegValue {
  std::wstring name;                // "" is the key's default value
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;   // as Windows holds it: REG_SZ is UTF-16LE with its terminator
};

class RegistryKey {
 public:
  RegistryKey();  // defined where Impl is complete, so callers need not see it
  RegistryKey(RegistryKey&&) noexcept;
  RegistryKey& operator=(RegistryKey&&) noexcept;
  ~RegistryKey();

  // ERROR_SUCCESS, or ERROR_FILE_NOT_FOUND when the key does not exist. A sub-key path is
  // "A\B\C": a leading backslash, an empty name or one longer than 255 characters is
  // ERROR_INVALID_PARAMETER. On the host a key whose record cannot be read is read from its
  // previous record (the one before its last change); only a key damaged in every copy is
  // ERROR_BADDB, and such a key can still be deleted (deleteTree) or created anew (create,
  // which gives it an empty record and keeps its sub-keys). The machine root is the one of
  // the moment the key is opened.
  static DWORD open(RegRoot root, const std::wstring& subKey, DWORD access, RegistryKey& out);
  // Creates the key and its missing parents; *created tells whether it was new.
  static DWORD create(RegRoot root, const std::wstring& subKey, DWORD access, RegistryKey& out,
                      bool* created = nullptr);
  // Deletes the key and everything below it (RegDeleteTree on the parent).
  static DWORD deleteTree(RegRoot root, const std::wstring& subKey);

  bool isOpen() const;
  void close();
  RegRoot root() const;
  const std::wstring& path() const;  // the sub-key path as the key stores its name

  // RegQueryValueEx: with data null only *size (and *type) are filled; with a buffer too
  // small *size is set to the size needed and ERROR_MORE_DATA is returned.
  // ERROR_FILE_NOT_FOUND when the value is missing, ERROR_KEY_DELETED when the key is gone.
  DWORD queryValue(const std::wstring& name, DWORD* type, void* data, DWORD* size) const;
  DWORD setValue(const std::wstring& name, DWORD type, const void* data, DWORD size);
  DWORD deleteValue(const std::wstring& name);

  // Convenience forms over queryValue/setValue.
  // A value of another type (or a DWORD/QWORD of another size) is ERROR_INVALID_DATA and
  // leaves `out` as it was.
  DWORD queryDword(const std::wstring& name, DWORD& out) const;
  DWORD queryQword(const std::wstring& name, QWORD& out) const;
  DWORD queryString(const std::wstring& name, std::wstring& out) const;  // REG_SZ/EXPAND_SZ
  // REG_MULTI_SZ only; the list ends at its first empty string, as Windows reads it.
  DWORD queryMultiString(const std::wstring& name, std::vector<std::wstring>& out) const;
  DWORD setDword(const std::wstring& name, DWORD value);
  DWORD setQword(const std::wstring& name, QWORD value);
  DWORD setString(const std::wstring& name, const std::wstring& value);  // with terminator
  DWORD setMultiString(const std::wstring& name, const std::vector<std::wstring>& values);

  DWORD enumSubKeys(std::vector<std::wstring>& names) const;  // stored case, sorted
  DWORD enumValues(std::vector<RegValue>& values) const;      // stored case, sorted

  // RegFlushKey: the change is on disk when this returns.
  DWORD flush();

  // RegNotifyChangeKeyValue, asynchronous: the event is set once, when a change that matches
  // the filter (REG_NOTIFY_CHANGE_NAME, REG_NOTIFY_CHANGE_LAST_SET, ...) happens to this key,
  // or with watchSubtree to any key below it, by this or any other process of the machine
  // root. Registering again is needed for the next change. Closing the key cancels it.
  DWORD notifyChange(bool watchSubtree, DWORD filter, const Event& event);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// UTF-16LE bytes of a REG_SZ (with terminator) and back; shared by the store and its tools.
std::vector<std::uint8_t> regStringBytes(const std::wstring& text);
std::wstring regStringFromBytes(const std::uint8_t* data, std::size_t size);

}  // namespace os
