/*
 * Builds registry contents under HKEY_LOCAL_MACHINE through os::RegistryKey and reads them back
 * for comparison. Each writer creates or opens its key first and asserts every step; a failed
 * ASSERT returns only from the helper, so the calling test carries on. valuesOf turns a key's
 * REG_DWORD and REG_SZ values into Stored and marks a failure on any other type.
 */
#pragma once
// Registry contents built by code for the Registry tests, and a look at what is stored.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "common/text_conversion.h"
#include "os/registry.h"

namespace skerry::test {

constexpr os::RegRoot kHklm = os::RegRoot::LocalMachine;

inline void putDword(const std::wstring& key, const std::wstring& name, DWORD value) {
  os::RegistryKey handle;
  ASSERT_EQ(os::RegistryKey::create(kHklm, key, os::KEY_ALL_ACCESS, handle), ERROR_SUCCESS);
  ASSERT_EQ(handle.setDword(name, value), ERROR_SUCCESS);
}

inline void putString(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  os::RegistryKey handle;
  ASSERT_EQ(os::RegistryKey::create(kHklm, key, os::KEY_ALL_ACCESS, handle), ERROR_SUCCESS);
  ASSERT_EQ(handle.setString(name, value), ERROR_SUCCESS);
}

// Writes any type and raw bytes, e.g. REG_BINARY or a REG_SZ without its terminator, which
// setDword and setString cannot produce.
inline void putRaw(const std::wstring& key, const std::wstring& name, DWORD type,
                   const std::vector<std::uint8_t>& bytes) {
  os::RegistryKey handle;
  ASSERT_EQ(os::RegistryKey::create(kHklm, key, os::KEY_ALL_ACCESS, handle), ERROR_SUCCESS);
  ASSERT_EQ(handle.setValue(name, type, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
}

inline void makeKey(const std::wstring& key) {
  os::RegistryKey handle;
  ASSERT_EQ(os::RegistryKey::create(kHklm, key, os::KEY_ALL_ACCESS, handle), ERROR_SUCCESS);
}

// Opens the key for reading only; any failure, not just a missing key, counts as absent.
inline bool keyExists(const std::wstring& key) {
  os::RegistryKey handle;
  return os::RegistryKey::open(kHklm, key, os::KEY_READ, handle) == ERROR_SUCCESS;
}

// A stored value as the tests compare it: a number for REG_DWORD, text for REG_SZ.
using Stored = std::variant<DWORD, std::wstring>;

// Every value of the key (names in their stored case).
inline std::map<std::wstring, Stored> valuesOf(const std::wstring& key) {
  std::map<std::wstring, Stored> all;
  os::RegistryKey handle;
  // A missing key yields an empty map, not a failure.
  if (os::RegistryKey::open(kHklm, key, os::KEY_READ, handle) != ERROR_SUCCESS) return all;
  std::vector<os::RegValue> values;
  EXPECT_EQ(handle.enumValues(values), ERROR_SUCCESS);
  for (const os::RegValue& value : values) {
    // A REG_DWORD value is only accepted when it is exactly four bytes; any other size falls
    // through to the failure branch.
    if (value.type == REG_DWORD && value.data.size() == 4) {
      DWORD number = 0;
      std::memcpy(&number, value.data.data(), 4);
      all[value.name] = number;
    } else if (value.type == REG_SZ) {
      all[value.name] = os::regStringFromBytes(value.data.data(), value.data.size());
    } else {
      ADD_FAILURE() << "unexpected type " << value.type << " of " << text::wideToUtf8(value.name);
    }
  }
  return all;
}

}  // namespace skerry::test
