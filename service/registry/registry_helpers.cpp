// The five generic helpers of Registry.
#include <mutex>

#include "common/error_text.h"
#include "common/text_conversion.h"
#include "service/registry/registry.h"
#include "service/worker/tracing.h"

namespace {

// Serialises queryRegistryDWORD across the process; std::mutex::lock throws std::system_error
// when the platform fails it.
std::mutex& registryMutex() {
  // This is a function-local static, so it is constructed once, on first use, even when threads
  // race to reach it.
  static std::mutex mutex;
  return mutex;
}

// The key at subKey opened for writing; created first when missing and createKey is set. The
// traces start with `prefix`, the calling helper's own name.
DWORD openForWrite(const char* prefix, os::RegRoot root, const std::wstring& subKey, bool createKey,
                   os::RegistryKey& key) {
  // Only ERROR_FILE_NOT_FOUND leads to creation. Any other open failure, such as access denied,
  // goes straight to the trace below.
  DWORD status = os::RegistryKey::open(root, subKey, os::KEY_ALL_ACCESS, key);
  if (status == ERROR_FILE_NOT_FOUND) {
    if (!createKey) {
      WriteTraceLine("%s : registry: \"%ls\" NOT exist\n", prefix, subKey.c_str());
      return status;
    }
    WriteTraceLine("%s : registry: \"%ls\" NOT exist, create it.\n", prefix, subKey.c_str());
    os::RegistryKey created;
    status = os::RegistryKey::create(root, subKey, os::KEY_ALL_ACCESS, created);
    if (status != ERROR_SUCCESS) {
      WriteTraceLine("%s : registry: \"%ls\" RegCreateKeyEx FAILED: 0x%X.\n", prefix, subKey.c_str(),
                     status);
      return status;
    }
    // The creation handle is dropped and the key reopened, so `key` always comes from the same
    // open call with KEY_ALL_ACCESS.
    created.close();
    status = os::RegistryKey::open(root, subKey, os::KEY_ALL_ACCESS, key);
  }
  if (status != ERROR_SUCCESS)
    WriteTraceLine("%s : registry: \"%ls\" RegOpenKeyEx FAILED: 0x%X.\n", prefix, subKey.c_str(),
                   status);
  return status;
}

bool isText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// Reads at most Registry::kQueryLimit bytes of a value of the expected type.
DWORD queryLimited(os::RegRoot root, const std::wstring& subKey, const std::wstring& valueName,
                   DWORD expectedType, std::vector<BYTE>& bytes) {
  os::RegistryKey key;
  DWORD status = os::RegistryKey::open(root, subKey, os::KEY_ALL_ACCESS, key);
  if (status != ERROR_SUCCESS) {
    WriteTraceLine("Registry::queryRegistry : RegOpenKeyEx \"%ls\" failed.\n", valueName.c_str());
    return status;
  }
  // A value longer than kQueryLimit bytes comes back as ERROR_MORE_DATA and fails below. For text,
  // 126 characters plus the terminator take 254 bytes and fit, while 127 characters plus the
  // terminator take 256 bytes and fail.
  BYTE buffer[Registry::kQueryLimit];
  DWORD type = REG_NONE;
  DWORD size = sizeof buffer;
  status = key.queryValue(valueName, &type, buffer, &size);
  // Asking for either text type accepts both, so a REG_EXPAND_SZ satisfies the REG_SZ default; any
  // other type must match exactly.
  const bool typeMatches = isText(expectedType) ? isText(type) : type == expectedType;
  // The type check wins over ERROR_MORE_DATA, so an oversized value of the wrong type reports
  // kTypeMismatch rather than a length failure.
  if ((status == ERROR_SUCCESS || status == ERROR_MORE_DATA) && !typeMatches)
    status = Registry::kTypeMismatch;
  if (status != ERROR_SUCCESS) {
    WriteTraceLine("Registry::queryRegistry : RegQueryValueEx FAILED: 0x%X\n", status);
    return status;
  }
  // Only the `size` bytes that the query reported are kept, and `bytes` is replaced only on
  // success.
  bytes.assign(buffer, buffer + size);
  return ERROR_SUCCESS;
}

}  // namespace

DWORD Registry::queryRegistryDWORD(os::RegRoot root, const std::wstring& subKey,
                                   const std::wstring& valueName, DWORD& value) {
  DWORD status = ERROR_SUCCESS;
  DWORD data = 0;
  bool opened = false;
  {
    // The mutex covers just the open and the query; the traces below run after it is released.
    std::lock_guard<std::mutex> guard(registryMutex());
    os::RegistryKey key;
    status = os::RegistryKey::open(root, subKey, os::KEY_READ, key);
    opened = status == ERROR_SUCCESS;
    if (opened) {
      DWORD type = REG_NONE;
      DWORD size = sizeof data;
      status = key.queryValue(valueName, &type, &data, &size);
      // A value of another type is no number, whatever its first bytes hold.
      if ((status == ERROR_SUCCESS || status == ERROR_MORE_DATA) &&
          (type != REG_DWORD || size != sizeof data))
        status = kTypeMismatch;
    }
  }
  // `opened` tells the two failures apart only for the trace; both return the registry status.
  if (!opened) {
    WriteTraceLine("Registry::queryRegistryDWORD : RegOpenKeyEx FAILED: 0x%X\n", status);
    return status;
  }
  if (status != ERROR_SUCCESS) {
    WriteTraceLine("Registry::queryRegistryDWORD : RegQueryValueEx FAILED: 0x%X\n", status);
    return status;
  }
  // `value` changes only here, which lets callers preset it with their missing default.
  value = data;
  WriteTraceLine("Registry::queryRegistryDWORD : Key: %ls, Name: %ls, value: %d\n", subKey.c_str(),
                 valueName.c_str(), static_cast<int>(data));
  return ERROR_SUCCESS;
}

// Writes a single REG_DWORD through openForWrite, which creates a missing key only when createKey
// is set. Without createKey, a missing key returns ERROR_FILE_NOT_FOUND.
DWORD Registry::setRegistryDWORD(os::RegRoot root, const std::wstring& subKey,
                                 const std::wstring& valueName, DWORD value, bool createKey,
                                 bool flush) {
  WriteTraceLine("Registry::setRegistryDWORD : Set Registry \"%ls\" -> %d\n", valueName.c_str(),
                 static_cast<int>(value));
  os::RegistryKey key;
  DWORD status = openForWrite("Registry::setRegistryDWORD", root, subKey, createKey, key);
  if (status != ERROR_SUCCESS) return status;
  status = key.setDword(valueName, value);
  if (status != ERROR_SUCCESS) {
    WriteTraceLine("Registry::setRegistryDWORD : registry: \"%ls\" RegSetValueEx FAILED: 0x%X.\n",
                   valueName.c_str(), status);
    return status;
  }
  WriteTraceLine("Registry::setRegistryDWORD : set registry: \"%ls\" -> %d OK\n", valueName.c_str(),
                 static_cast<int>(value));
  // The flush happens only after a successful write, and its result is not checked; the call still
  // returns ERROR_SUCCESS.
  if (flush) {
    WriteTraceLine("Registry::setRegistryDWORD : RegFlushKey()\n");
    key.flush();
  }
  return ERROR_SUCCESS;
}

DWORD Registry::SetRegistry(os::RegRoot root, const std::wstring& subKey,
                            const std::wstring& valueName, DWORD value, const wchar_t* text,
                            bool createKey, bool flush) {
  static constexpr const char* kName = "Registry::SetRegistry";
  os::RegistryKey key;
  DWORD status = openForWrite(kName, root, subKey, createKey, key);
  if (status != ERROR_SUCCESS) return status;
  // A non-null `text` selects REG_SZ, and `value` is then ignored; a null `text` writes `value` as
  // REG_DWORD.
  if (text) {
    status = key.setString(valueName, text);
    if (status != ERROR_SUCCESS) {
      WriteTraceLine("%s: RegSetValueEx FAILED: 0x%x, %ls\n", kName, status, text);
      return status;
    }
    WriteTraceLine("%s: set registry(REG_SZ) value %ls\n", kName, text);
  } else {
    status = key.setDword(valueName, value);
    if (status != ERROR_SUCCESS) {
      WriteTraceLine("%s: RegSetValueEx FAILED: 0x%x, %d\n", kName, status, static_cast<int>(value));
      return status;
    }
    WriteTraceLine("%s: set registry(REG_DWORD) value %d\n", kName, static_cast<int>(value));
  }
  if (flush) {
    WriteTraceLine("%s: RegFlushKey()\n", kName);
    key.flush();
  }
  return ERROR_SUCCESS;
}

DWORD Registry::queryRegistry(os::RegRoot root, const std::wstring& subKey,
                              const std::wstring& valueName, std::wstring& text,
                              DWORD expectedType) {
  std::vector<BYTE> bytes;
  const DWORD status = queryLimited(root, subKey, valueName, expectedType, bytes);
  if (status != ERROR_SUCCESS) return status;
  // The raw bytes are converted as UTF-16LE text into the caller's std::wstring.
  text = text::utf16leToWide(bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

DWORD Registry::queryRegistry(os::RegRoot root, const std::wstring& subKey,
                              const std::wstring& valueName, std::vector<BYTE>& data,
                              DWORD expectedType) {
  return queryLimited(root, subKey, valueName, expectedType, data);
}

// Opens for reading only to test whether the key exists, and only ERROR_FILE_NOT_FOUND creates it,
// with no value written. The status returned is the open's for an existing key (ERROR_SUCCESS) or
// any other open failure; otherwise it is the creation's.
DWORD Registry::createRegistryDWORD(os::RegRoot root, const std::wstring& subKey) {
  WriteTraceLine("Registry::createRegistryDWORD : ++\n");
  os::RegistryKey key;
  DWORD status = os::RegistryKey::open(root, subKey, os::KEY_READ, key);
  if (status == ERROR_FILE_NOT_FOUND) {
    WriteTraceLine("Registry::createRegistryDWORD : Create registry name: regName\n");
    status = os::RegistryKey::create(root, subKey, os::KEY_ALL_ACCESS, key);
    if (status != ERROR_SUCCESS)
      WriteTraceLine("Registry::createRegistryDWORD : RegCreateKeyEx FAILED: %s\n",
                     FormatErrorText(status).c_str());
  }
  WriteTraceLine("Registry::createRegistryDWORD : --\n");
  return status;
}
