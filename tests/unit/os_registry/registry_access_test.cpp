// A handle allows only what its access mask grants, as on Windows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "os/event.h"
#include "os/registry.h"
#include "tests/support/machine_root.h"

namespace {

using os::RegistryKey;

constexpr os::RegRoot HKLM = os::RegRoot::LocalMachine;

// One call for the mask test: name labels failures, needs holds the access bits the call requires,
// and run makes the call on an open key.
struct Call {
  const char* name;
  DWORD needs;
  std::function<DWORD(RegistryKey&)> run;
};

// Built once. The calls read V and T, which provision writes before every run, and notifyChange
// gets a fresh auto-reset event each time.
const std::vector<Call>& calls() {
  static const std::vector<Call> list = {
      {"setDword", os::KEY_SET_VALUE, [](RegistryKey& k) { return k.setDword(L"New", 1); }},
      {"setString", os::KEY_SET_VALUE, [](RegistryKey& k) { return k.setString(L"S", L"x"); }},
      {"deleteValue", os::KEY_SET_VALUE, [](RegistryKey& k) { return k.deleteValue(L"V"); }},
      {"queryDword", os::KEY_QUERY_VALUE,
       [](RegistryKey& k) {
         DWORD v = 0;
         return k.queryDword(L"V", v);
       }},
      {"queryString", os::KEY_QUERY_VALUE,
       [](RegistryKey& k) {
         std::wstring v;
         return k.queryString(L"T", v);
       }},
      {"enumValues", os::KEY_QUERY_VALUE,
       [](RegistryKey& k) {
         std::vector<os::RegValue> v;
         return k.enumValues(v);
       }},
      {"enumSubKeys", os::KEY_ENUMERATE_SUB_KEYS,
       [](RegistryKey& k) {
         std::vector<std::wstring> v;
         return k.enumSubKeys(v);
       }},
      {"notifyChange", os::KEY_NOTIFY,
       [](RegistryKey& k) {
         return k.notifyChange(false, REG_NOTIFY_CHANGE_LAST_SET, os::Event::create(false));
       }},
  };
  return list;
}

// ASSERT here returns only from this helper, so after a failed setup the calling test keeps
// running.
void provision() {
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(HKLM, L"SOFTWARE\\Masked", os::KEY_ALL_ACCESS, key));
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"V", 1));
  ASSERT_EQ(ERROR_SUCCESS, key.setString(L"T", L"text"));
}

TEST(RegistryAccess, WriteThroughAReadHandleIsAccessDeniedAndChangesNothing) {
  skerry::test::TempMachineRoot root;
  provision();
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"SOFTWARE\\Masked", os::KEY_READ, key));
  // A denied write or delete must leave the stored value at 1.
  EXPECT_EQ(ERROR_ACCESS_DENIED, key.setDword(L"V", 2));
  EXPECT_EQ(ERROR_ACCESS_DENIED, key.deleteValue(L"V"));
  DWORD value = 0;
  ASSERT_EQ(ERROR_SUCCESS, key.queryDword(L"V", value));
  EXPECT_EQ(1u, value);
}

TEST(RegistryAccess, EachCallNeedsItsRight) {
  const struct {
    const char* name;
    DWORD access;
  } masks[] = {{"KEY_READ", os::KEY_READ},
               {"KEY_WRITE", os::KEY_WRITE},
               {"KEY_ALL_ACCESS", os::KEY_ALL_ACCESS},
               {"KEY_QUERY_VALUE", os::KEY_QUERY_VALUE},
               {"KEY_SET_VALUE", os::KEY_SET_VALUE},
               {"none", 0},
               {"GENERIC_READ", 0x80000000},
               {"MAXIMUM_ALLOWED", 0x02000000}};
  // Every mask is tried with every call, each pair in a fresh machine root, so that earlier writes
  // and deletes cannot change the outcome.
  for (const auto& mask : masks) {
    for (const Call& call : calls()) {
      SCOPED_TRACE(std::string(mask.name) + " " + call.name);
      skerry::test::TempMachineRoot root;
      provision();
      RegistryKey key;
      ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"SOFTWARE\\Masked", mask.access, key));
      // Generic bits count as what they expand to: GENERIC_READ as KEY_READ, MAXIMUM_ALLOWED as
      // KEY_ALL_ACCESS. For example, with KEY_SET_VALUE and queryDword, granted & KEY_QUERY_VALUE
      // is 0, so ERROR_ACCESS_DENIED is expected. Mask 0 still opens.
      DWORD granted = mask.access;
      if (granted & 0x80000000) granted |= os::KEY_READ;
      if (granted & 0x02000000) granted |= os::KEY_ALL_ACCESS;
      const bool allowed = (granted & call.needs) == call.needs;
      const DWORD result = call.run(key);
      if (allowed)
        EXPECT_EQ(ERROR_SUCCESS, result);
      else
        EXPECT_EQ(ERROR_ACCESS_DENIED, result);
    }
  }
}

// Creating an existing key gives exactly the mask asked for: after the second create, the handle
// can write but not query.
TEST(RegistryAccess, CreateGivesTheHandleTheMaskAskedFor) {
  skerry::test::TempMachineRoot root;
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(HKLM, L"SOFTWARE\\Made", os::KEY_READ, key));
  EXPECT_EQ(ERROR_ACCESS_DENIED, key.setDword(L"V", 1));
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(HKLM, L"SOFTWARE\\Made", os::KEY_WRITE, key));
  EXPECT_EQ(ERROR_SUCCESS, key.setDword(L"V", 1));
  DWORD value = 0;
  EXPECT_EQ(ERROR_ACCESS_DENIED, key.queryDword(L"V", value));
}

}  // namespace
