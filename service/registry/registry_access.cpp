/*
 * Reads values under HKEY_LOCAL_MACHINE through Registry's generic helpers and traces each outcome
 * under the calling accessor's name. The two DWORD readers differ only in their trace lines: on
 * any failure both return the caller's `missing` value. readText passes the helper's status
 * through.
 */
#include "service/registry/registry_access.h"

#include "service/registry/registry.h"
#include "service/worker/tracing.h"

namespace registry_access {

void traceMissing(const char* accessor, const wchar_t* valueName) {
  WriteTraceLine("Registry::%s : Registry name: >> %ls << NOT exist\n", accessor, valueName);
}

void traceValue(const char* accessor, const wchar_t* valueName, DWORD value) {
  // The cast to int prints values above 0x7FFFFFFF as negative, so a stored 0xFFFFFFFF traces as
  // -1.
  WriteTraceLine("Registry::%s : Registry name: %ls : %d\n", accessor, valueName, static_cast<int>(value));
}

DWORD readDword(const char* accessor, const wchar_t* subKey, const wchar_t* valueName,
                DWORD missing) {
  DWORD value = missing;
  // Every failure gives `missing`, whether the key is missing, the value is missing or the value
  // is not a DWORD; queryRegistryDWORD writes `value` only when it succeeds.
  if (Registry::queryRegistryDWORD(os::RegRoot::LocalMachine, subKey, valueName, value) !=
      ERROR_SUCCESS) {
    traceMissing(accessor, valueName);
    return missing;
  }
  traceValue(accessor, valueName, value);
  return value;
}

DWORD readDwordOrDefault(const char* accessor, const wchar_t* subKey, const wchar_t* valueName,
                         DWORD missing) {
  DWORD value = missing;
  if (Registry::queryRegistryDWORD(os::RegRoot::LocalMachine, subKey, valueName, value) !=
      ERROR_SUCCESS) {
    WriteTraceLine("Registry::%s : Registry name: \"%ls\" NOT exist, return default value: %d\n",
                   accessor, valueName, static_cast<int>(missing));
    return missing;
  }
  WriteTraceLine("Registry::%s : Registry name: \"%ls\" is (%d)\n", accessor, valueName,
                 static_cast<int>(value));
  return value;
}

DWORD readText(const char* accessor, const wchar_t* subKey, const wchar_t* valueName,
               std::wstring& text) {
  const DWORD status = Registry::queryRegistry(os::RegRoot::LocalMachine, subKey, valueName, text);
  if (status != ERROR_SUCCESS) {
    traceMissing(accessor, valueName);
    return status;
  }
  WriteTraceLine("Registry::%s : Registry name: %ls : %ls\n", accessor, valueName, text.c_str());
  return ERROR_SUCCESS;
}

}  // namespace registry_access
