/*
 * Reads and writes HKEY_LOCAL_MACHINE values through the platform registry layer. Text reads query
 * the size, fetch the data and turn it into 8-bit text through valueText, capped at the string
 * buffer size. Numbers are read from at most four bytes. Writers open the key and, when that
 * fails, create it, close it and open it again. ParseRegistryPath splits a "key,value" string and
 * hands it to the text reader.
 */
#include "imagematch/registry/registry_access.h"

#include <cstring>
#include <vector>

#include "imagematch/log/lib_log.h"
#include "imagematch/text/text_rules.h"
#include "os/registry.h"

namespace imagematch {

namespace {

// The 8-bit text RegQueryValueExA would hand back: string types converted from UTF-16, any
// other type as its raw bytes; in both cases up to the first zero.
std::string valueText(DWORD type, const std::vector<std::uint8_t>& data) {
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    std::wstring text = os::regStringFromBytes(data.data(), data.size());
    // A REG_MULTI_SZ is cut at its first zero too, so only the first string of the list comes
    // back.
    const std::size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos) text.resize(zero);
    return narrow(text);
  }
  std::string raw(data.begin(), data.end());
  // Other types are taken byte for byte: a REG_DWORD of 5 (05 00 00 00) reads as the single
  // character 0x05.
  const std::size_t zero = raw.find('\0');
  if (zero != std::string::npos) raw.resize(zero);
  return raw;
}

}  // namespace

int GetRegKeyValue(const std::string& keyPath, const std::string& valueName, std::string& out) {
  logDetail("GetRegKeyValue enter. RegPath = %s, Key = %s", keyPath.c_str(), valueName.c_str());
  out.clear();
  os::RegistryKey key;
  if (os::RegistryKey::open(os::RegRoot::LocalMachine, wide(keyPath), os::KEY_READ | os::KEY_WOW64_32KEY,
                            key) != ERROR_SUCCESS) {
    logError("RegOpenKeyEx error");
    return 1;
  }
  DWORD type = REG_NONE;
  DWORD size = 0;
  std::vector<std::uint8_t> data;
  DWORD status = key.queryValue(wide(valueName), &type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    data.resize(size);
    // The second query fills a buffer of the size the first reported, and the vector is then cut
    // to the size this query returns; a zero-length value is queried with no buffer.
    status = key.queryValue(wide(valueName), &type, data.empty() ? nullptr : data.data(), &size);
    data.resize(size);
  }
  std::string text;
  if (status == ERROR_SUCCESS) text = valueText(type, data);
  // Over-long text fails with the same log line and result as a failed query, and out stays empty.
  if (status != ERROR_SUCCESS || text.size() + 1 > kRegStringBufferBytes) {
    logError("RegQueryValueEx error");
    return 1;
  }
  out = text;
  logDetail("GetRegKeyValue done.");
  return 0;
}

int GetRegKeyNumber(const std::string& keyPath, const std::string& valueName, std::int32_t& out) {
  os::RegistryKey key;
  if (os::RegistryKey::open(os::RegRoot::LocalMachine, wide(keyPath), os::KEY_READ | os::KEY_WOW64_32KEY,
                            key) != ERROR_SUCCESS) {
    logError("RegOpenKeyEx error");
    return 1;
  }
  std::uint8_t buffer[4] = {0, 0, 0, 0};
  DWORD type = REG_NONE;
  DWORD size = sizeof buffer;
  if (key.queryValue(wide(valueName), &type, buffer, &size) != ERROR_SUCCESS) {
    logError("RegQueryValueEx error");
    return 1;
  }
  // The value's type is not checked. Bytes are read little-endian, and a short value leaves zeros
  // above it: 2A gives 42, while FF FF FF FF gives -1 after the cast.
  std::uint32_t value = static_cast<std::uint32_t>(buffer[0]) | static_cast<std::uint32_t>(buffer[1]) << 8 |
                        static_cast<std::uint32_t>(buffer[2]) << 16 | static_cast<std::uint32_t>(buffer[3]) << 24;
  out = static_cast<std::int32_t>(value);
  return 0;
}

int SetRegKeyValueEx(const std::string& keyPath, const std::string& valueName, const std::string& value) {
  logDetail("SetRegKeyValueEx enter. RegPath = %s, Key = %s, Value = %s", keyPath.c_str(),
            valueName.c_str(), value.c_str());
  const std::wstring path = wide(keyPath);
  const DWORD access = os::KEY_WRITE | os::KEY_WOW64_32KEY;
  os::RegistryKey key;
  // When the key cannot be opened for writing, it is created, the created handle closed, and the
  // key opened again with the same access.
  if (os::RegistryKey::open(os::RegRoot::LocalMachine, path, access, key) != ERROR_SUCCESS) {
    os::RegistryKey created;
    const DWORD status = os::RegistryKey::create(os::RegRoot::LocalMachine, path, access, created);
    if (status != ERROR_SUCCESS) {
      logError("RegCreateKeyEx error: %s", keyPath.c_str());
      logError("GetLastError = %d", static_cast<int>(status));
      return 1;
    }
    created.close();
    if (os::RegistryKey::open(os::RegRoot::LocalMachine, path, access, key) != ERROR_SUCCESS) {
      logError("RegOpenKeyEx error: %s", keyPath.c_str());
      return 1;
    }
  }
  // The text's own length: the stored value carries no terminator.
  std::vector<std::uint8_t> bytes = os::regStringBytes(wide(value));
  // The encoded text ends in a two-byte UTF-16 terminator, which is dropped: "abc" is stored as 6
  // bytes and an empty text as a zero-length value.
  if (bytes.size() >= 2) bytes.resize(bytes.size() - 2);
  if (key.setValue(wide(valueName), REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())) != ERROR_SUCCESS) {
    logError("RegSetValueEx error");
    return 1;
  }
  logDetail("SetRegKeyValueEx done.");
  return 0;
}

DWORD SetRegKeyDword(const std::string& keyPath, const std::string& valueName, DWORD value) {
  logDetail("Set Registry \"%s\" -> %d\n", valueName.c_str(), static_cast<int>(value));
  const std::wstring path = wide(keyPath);
  os::RegistryKey key;
  // Unlike the string writer, this opens with full access and without the 32-bit view flag.
  DWORD status = os::RegistryKey::open(os::RegRoot::LocalMachine, path, os::KEY_ALL_ACCESS, key);
  if (status != ERROR_SUCCESS) {
    logDetail("registry: \"%s\" NOT exist, create it.\n", valueName.c_str());
    os::RegistryKey created;
    status = os::RegistryKey::create(os::RegRoot::LocalMachine, path, os::KEY_ALL_ACCESS, created);
    if (status != ERROR_SUCCESS) {
      logDetail("create registry: \"%s\" failed, error = %lu\n", valueName.c_str(), static_cast<unsigned long>(status));
      return status;
    }
    created.close();
    status = os::RegistryKey::open(os::RegRoot::LocalMachine, path, os::KEY_ALL_ACCESS, key);
    if (status != ERROR_SUCCESS) {
      logDetail("open registry: \"%s\" failed, error = %lu\n", valueName.c_str(), static_cast<unsigned long>(status));
      return status;
    }
  }
  status = key.setDword(wide(valueName), value);
  if (status != ERROR_SUCCESS) {
    logDetail("set registry: \"%s\" failed, error = %lu\n", valueName.c_str(), static_cast<unsigned long>(status));
    return status;
  }
  logDetail("set registry: \"%s\" -> %d OK\n", valueName.c_str(), static_cast<int>(value));
  logDetail("RegFlushKey()\n");
  status = key.flush();
  if (status != ERROR_SUCCESS)
    logDetail("flush registry: \"%s\" failed, error = %lu\n", valueName.c_str(), static_cast<unsigned long>(status));
  // A failed flush is returned as the result even though the value was already set.
  return status;
}

bool splitRegistryPath(const std::string& registryPath, std::string& keyPath, std::string& valueName) {
  const std::size_t comma = registryPath.find(',');
  // Only the first comma splits: "A,B,C" gives key "A" and value name "B,C"; ",B" fails.
  if (comma == std::string::npos || comma == 0) return false;
  keyPath = registryPath.substr(0, comma);
  valueName = registryPath.substr(comma + 1);
  return true;
}

bool ParseRegistryPath(const std::string& registryPath, std::string& out) {
  logDetail("ParseRegistryPath enter.");
  std::string keyPath;
  std::string valueName;
  // A failed split skips the read and leaves out as it was.
  bool read = splitRegistryPath(registryPath, keyPath, valueName) && GetRegKeyValue(keyPath, valueName, out) == 0;
  logDetail("ParseRegistryPath done.");
  return read;
}

}  // namespace imagematch
