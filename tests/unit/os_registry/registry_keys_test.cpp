// Keys: creation, case-insensitive names, deletion of whole trees, enumeration, handles to
// deleted keys, and names that must stay inside the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "os/machine.h"
#include "os/registry.h"
#include "tests/support/machine_root.h"

namespace {

namespace fs = std::filesystem;
using os::RegistryKey;
using os::RegRoot;

constexpr RegRoot HKLM = RegRoot::LocalMachine;

// Creates with full access under HKLM. When out is null, the handle lands in the local key and
// closes on return; created is passed through and may be null.
DWORD createKey(const std::wstring& path, RegistryKey* out = nullptr, bool* created = nullptr) {
  RegistryKey key;
  DWORD result = RegistryKey::create(HKLM, path, os::KEY_ALL_ACCESS, out ? *out : key, created);
  return result;
}

// Uses EXPECT rather than ASSERT because it returns a value; a failed open yields an empty list.
std::vector<std::wstring> subKeysOf(const std::wstring& path) {
  RegistryKey key;
  std::vector<std::wstring> names;
  EXPECT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, path, os::KEY_READ, key));
  EXPECT_EQ(ERROR_SUCCESS, key.enumSubKeys(names));
  return names;
}

TEST(RegistryKeys, OpenMissingKeyIsFileNotFound) {
  skerry::test::TempMachineRoot root;
  RegistryKey key;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegistryKey::open(HKLM, L"SOFTWARE\\Nope", os::KEY_READ, key));
  // A failed open leaves the handle closed.
  EXPECT_FALSE(key.isOpen());
  // A root key always exists, even in an empty store.
  EXPECT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"", os::KEY_READ, key));
  EXPECT_TRUE(key.isOpen());
}

TEST(RegistryKeys, CreateMakesParentsAndTellsWhetherNew) {
  skerry::test::TempMachineRoot root;
  RegistryKey key;
  bool created = false;
  // Creates SOFTWARE and SOFTWARE\Vexel on the way; the handle reports the path and root as given.
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"SOFTWARE\\Vexel\\SkerryService", &key, &created));
  EXPECT_TRUE(created);
  EXPECT_EQ(L"SOFTWARE\\Vexel\\SkerryService", key.path());
  EXPECT_EQ(HKLM, key.root());
  // A second create of the same path opens the existing key and reports created as false.
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"SOFTWARE\\Vexel\\SkerryService", &key, &created));
  EXPECT_FALSE(created);
  RegistryKey parent;
  EXPECT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"SOFTWARE\\Vexel", os::KEY_READ, parent));
  // A trailing backslash names the same key.
  EXPECT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"SOFTWARE\\Vexel\\", os::KEY_READ, parent));
}

// label names the instantiated test; created is the spelling the key is made with, and opened is
// another casing of it.
struct CaseCase {
  const char* label;
  std::wstring created;
  std::wstring opened;
};

class RegistryKeyNameCase : public testing::TestWithParam<CaseCase> {};

// Opening or creating with opened must reach the key made with created, and path() must report the
// first spelling either way.
TEST_P(RegistryKeyNameCase, OpensWhateverTheCaseAndKeepsTheFirstSpelling) {
  skerry::test::TempMachineRoot root;
  const CaseCase& c = GetParam();
  ASSERT_EQ(ERROR_SUCCESS, createKey(c.created));
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, c.opened, os::KEY_READ, key));
  EXPECT_EQ(c.created, key.path());
  bool created = true;
  ASSERT_EQ(ERROR_SUCCESS, createKey(c.opened, &key, &created));
  EXPECT_FALSE(created);
  EXPECT_EQ(c.created, key.path());
}

// Besides ASCII, the cases change case in Latin-1, Greek and Cyrillic letters, so name matching
// has to fold case beyond ASCII.
INSTANTIATE_TEST_SUITE_P(
    Names, RegistryKeyNameCase,
    testing::Values(CaseCase{"ascii", L"SOFTWARE\\Vexel", L"software\\VEXEL"},
                    CaseCase{"mixed", L"System\\CurrentControlSet\\Services\\WwanNet(Brel)",
                             L"SYSTEM\\currentcontrolset\\services\\wwannet(brel)"},
                    CaseCase{"latin1", L"\u00c4rger", L"\u00e4RGER"},
                    CaseCase{"greek", L"\u03a3igma", L"\u03c3IGMA"},
                    CaseCase{"cyrillic", L"\u0414\u043e\u043c", L"\u0434\u041e\u041c"}),
    [](const testing::TestParamInfo<CaseCase>& info) { return std::string(info.param.label); });

// A write under another casing overwrites the one value but keeps its first name, as enumeration
// shows; a delete matches any casing too.
TEST(RegistryKeys, ValueNamesAreCaseInsensitiveAndKeepFirstSpelling) {
  skerry::test::TempMachineRoot root;
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"SOFTWARE\\Case", &key));
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"FlashStatus", 1));
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"FLASHSTATUS", 2));
  DWORD value = 0;
  ASSERT_EQ(ERROR_SUCCESS, key.queryDword(L"flashstatus", value));
  EXPECT_EQ(2u, value);
  std::vector<os::RegValue> values;
  ASSERT_EQ(ERROR_SUCCESS, key.enumValues(values));
  ASSERT_EQ(1u, values.size());
  EXPECT_EQ(L"FlashStatus", values[0].name);
  EXPECT_EQ(ERROR_SUCCESS, key.deleteValue(L"FLASHstatus"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.queryDword(L"FlashStatus", value));
}

TEST(RegistryKeys, EnumerationIsSortedWithoutRegardToCase) {
  skerry::test::TempMachineRoot root;
  for (const wchar_t* name : {L"beta", L"Alpha", L"gamma", L"ALPHA2"})
    ASSERT_EQ(ERROR_SUCCESS, createKey(std::wstring(L"SOFTWARE\\Enum\\") + name));
  // Order ignores case: Alpha comes before ALPHA2 as its prefix, then beta and gamma. The store's
  // root lists only SOFTWARE.
  EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"ALPHA2", L"beta", L"gamma"}),
            subKeysOf(L"SOFTWARE\\Enum"));
  EXPECT_EQ((std::vector<std::wstring>{L"SOFTWARE"}), subKeysOf(L""));

  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"SOFTWARE\\Enum", &key));
  for (const wchar_t* name : {L"zeta", L"Eta", L"", L"alpha"})
    ASSERT_EQ(ERROR_SUCCESS, key.setDword(name, 1));
  std::vector<os::RegValue> values;
  ASSERT_EQ(ERROR_SUCCESS, key.enumValues(values));
  std::vector<std::wstring> names;
  for (const auto& value : values) names.push_back(value.name);
  // The empty value name sorts before every other.
  EXPECT_EQ((std::vector<std::wstring>{L"", L"alpha", L"Eta", L"zeta"}), names);
}

TEST(RegistryKeys, DeleteTreeRemovesTheKeyAndAllBelow) {
  skerry::test::TempMachineRoot root;
  RegistryKey grand;
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"A\\B\\C", &grand));
  ASSERT_EQ(ERROR_SUCCESS, grand.setDword(L"V", 1));
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"A\\B2"));
  // The lowercase path deletes A\B with its child C and C's value and leaves sibling B2; a second
  // delete gives ERROR_FILE_NOT_FOUND.
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::deleteTree(HKLM, L"a\\b"));

  RegistryKey key;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegistryKey::open(HKLM, L"A\\B", os::KEY_READ, key));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegistryKey::open(HKLM, L"A\\B\\C", os::KEY_READ, key));
  EXPECT_EQ((std::vector<std::wstring>{L"B2"}), subKeysOf(L"A"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegistryKey::deleteTree(HKLM, L"A\\B"));
}

TEST(RegistryKeys, HandleToDeletedKeyReportsKeyDeletedEvenAfterRecreation) {
  skerry::test::TempMachineRoot root;
  RegistryKey old;
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"SOFTWARE\\Doomed", &old));
  ASSERT_EQ(ERROR_SUCCESS, old.setDword(L"V", 1));
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::deleteTree(HKLM, L"SOFTWARE\\Doomed"));

  DWORD value = 0;
  std::vector<std::wstring> names;
  std::vector<os::RegValue> values;
  // Every call through a handle to a deleted key fails with ERROR_KEY_DELETED. This stays so after
  // the path is made again: the new key is a separate one that the old handle never reaches.
  EXPECT_EQ(ERROR_KEY_DELETED, old.queryDword(L"V", value));
  EXPECT_EQ(ERROR_KEY_DELETED, old.setDword(L"V", 2));
  EXPECT_EQ(ERROR_KEY_DELETED, old.deleteValue(L"V"));
  EXPECT_EQ(ERROR_KEY_DELETED, old.enumSubKeys(names));
  EXPECT_EQ(ERROR_KEY_DELETED, old.enumValues(values));
  EXPECT_EQ(ERROR_KEY_DELETED, old.flush());
  EXPECT_EQ(ERROR_KEY_DELETED,
            old.notifyChange(false, REG_NOTIFY_CHANGE_LAST_SET, os::Event::create(false)));

  RegistryKey fresh;
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"SOFTWARE\\Doomed", &fresh));
  ASSERT_EQ(ERROR_SUCCESS, fresh.setDword(L"V", 3));
  EXPECT_EQ(ERROR_KEY_DELETED, old.queryDword(L"V", value));
  EXPECT_EQ(ERROR_SUCCESS, fresh.queryDword(L"V", value));
  EXPECT_EQ(3u, value);
}

TEST(RegistryKeys, DeleteTreeOfARootEmptiesItButKeepsIt) {
  skerry::test::TempMachineRoot root;
  RegistryKey hklm;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"", os::KEY_ALL_ACCESS, hklm));
  ASSERT_EQ(ERROR_SUCCESS, hklm.setDword(L"RootValue", 1));
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"One\\Two"));
  // Deleting the tree at path "" clears the root's values and subkeys, while the open root handle
  // keeps working.
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::deleteTree(HKLM, L""));
  std::vector<std::wstring> names;
  std::vector<os::RegValue> values;
  EXPECT_EQ(ERROR_SUCCESS, hklm.enumSubKeys(names));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(ERROR_SUCCESS, hklm.enumValues(values));
  EXPECT_TRUE(values.empty());
}

TEST(RegistryKeys, RootsAreSeparate) {
  skerry::test::TempMachineRoot root;
  const RegRoot roots[] = {RegRoot::LocalMachine, RegRoot::CurrentUser, RegRoot::Users,
                           RegRoot::ClassesRoot, RegRoot::CurrentConfig};
  // Index i goes to the same path under each of the five roots; reading i back from each shows
  // that no two share storage.
  for (DWORD i = 0; i < 5; ++i) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(roots[i], L"Same\\Path", os::KEY_ALL_ACCESS, key));
    ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"Index", i));
  }
  for (DWORD i = 0; i < 5; ++i) {
    RegistryKey key;
    DWORD value = 99;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(roots[i], L"Same\\Path", os::KEY_READ, key));
    EXPECT_EQ(ERROR_SUCCESS, key.queryDword(L"Index", value));
    EXPECT_EQ(i, value);
  }
}

// root is checked only when valid is true.
struct RootNameCase {
  const wchar_t* text;
  bool valid;
  RegRoot root;
};

// Long and short names parse in any case; an unknown name, an empty one or a trailing backslash
// fails. Each valid name must round-trip through regRootName, which gives the long form.
TEST(RegistryKeys, RootNamesLongAndShortInAnyCase) {
  const RootNameCase cases[] = {
      {L"HKEY_LOCAL_MACHINE", true, RegRoot::LocalMachine},
      {L"HKLM", true, RegRoot::LocalMachine},
      {L"hklm", true, RegRoot::LocalMachine},
      {L"HKEY_CURRENT_USER", true, RegRoot::CurrentUser},
      {L"HKCU", true, RegRoot::CurrentUser},
      {L"HKEY_USERS", true, RegRoot::Users},
      {L"HKU", true, RegRoot::Users},
      {L"HKEY_CLASSES_ROOT", true, RegRoot::ClassesRoot},
      {L"hkcr", true, RegRoot::ClassesRoot},
      {L"HKEY_CURRENT_CONFIG", true, RegRoot::CurrentConfig},
      {L"HKCC", true, RegRoot::CurrentConfig},
      {L"HKEY_FOO", false, RegRoot::LocalMachine},
      {L"", false, RegRoot::LocalMachine},
      {L"HKLM\\", false, RegRoot::LocalMachine},
  };
  for (const RootNameCase& c : cases) {
    RegRoot parsed = RegRoot::LocalMachine;
    // The wide text is narrowed char by char only to label a failure.
    EXPECT_EQ(c.valid, os::parseRegRoot(c.text, parsed)) << std::string(c.text, c.text + std::wcslen(c.text));
    if (c.valid) {
      EXPECT_EQ(c.root, parsed);
      RegRoot again = RegRoot::Users;
      EXPECT_TRUE(os::parseRegRoot(os::regRootName(parsed), again));
      EXPECT_EQ(parsed, again);
    }
  }
  EXPECT_STREQ(L"HKEY_LOCAL_MACHINE", os::regRootName(RegRoot::LocalMachine));
}

TEST(RegistryKeys, MalformedPathsAreRefused) {
  skerry::test::TempMachineRoot root;
  // A leading or doubled backslash, a 256-character name and an embedded NUL (kept by the length
  // 10) are refused by both create and open. 255 characters is accepted, so 255 is the longest
  // name.
  const std::wstring cases[] = {L"\\Leading", L"Two\\\\Slashes", std::wstring(256, L'k'),
                                std::wstring(L"Nul\0Inside", 10)};
  for (const std::wstring& path : cases) {
    RegistryKey key;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegistryKey::create(HKLM, path, os::KEY_ALL_ACCESS, key));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegistryKey::open(HKLM, path, os::KEY_READ, key));
  }
  EXPECT_EQ(ERROR_SUCCESS, createKey(std::wstring(255, L'k')));
}

// Key names are data: whatever they hold, the key lives in its own folder under the store.
TEST(RegistryKeys, NamesNeverEscapeTheStore) {
  skerry::test::TempMachineRoot root;
  // The names include dots, a forward slash, reserved characters, file-like names, 200 non-ASCII
  // characters and 255 x's. Each key stores its own name, so reading it back proves the right key
  // was reached.
  const std::wstring names[] = {L"..",       L".",      L"a/b",     L"../../outside", L"key.dat",
                                L"%2e%2e",   L".lock",  L"~tilde",  L"with space",    L"*?<>|:\"",
                                std::wstring(200, L'\u00e9'), std::wstring(255, L'x')};
  for (const std::wstring& name : names) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, createKey(L"Names\\" + name, &key));
    ASSERT_EQ(ERROR_SUCCESS, key.setString(L"Name", name));
  }
  std::vector<std::wstring> listed = subKeysOf(L"Names");
  // Equal counts mean no two names collapsed into one key.
  EXPECT_EQ(std::size(names), listed.size());
  for (const std::wstring& name : names) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"Names\\" + name, os::KEY_READ, key));
    std::wstring stored;
    ASSERT_EQ(ERROR_SUCCESS, key.queryString(L"Name", stored));
    EXPECT_TRUE(stored == name);
    EXPECT_TRUE(key.path() == L"Names\\" + name);
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), name));
  }
  // Nothing appeared beside the store.
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(root.path()))
    top.push_back(entry.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ((std::vector<std::string>{"drive_c", "registry"}), top);
  // Inside the store, only the lock file and the HKEY_LOCAL_MACHINE folder may sit, so the key
  // named .lock did not land on the real lock.
  for (const auto& entry : fs::directory_iterator(root.hostPath("registry")))
    EXPECT_TRUE(entry.path().filename() == ".lock" ||
                entry.path().filename() == "HKEY_LOCAL_MACHINE")
        << entry.path();
}

// A key opened in the first root keeps writing there while a second TempMachineRoot is current,
// where the path does not exist. Once the second is destroyed, the first is expected to be current
// again and to hold 7.
TEST(RegistryKeys, KeyKeepsTheMachineRootItWasOpenedIn) {
  skerry::test::TempMachineRoot first;
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"SOFTWARE\\Pinned", &key));
  {
    skerry::test::TempMachineRoot second;
    ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"V", 7));
    RegistryKey other;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegistryKey::open(HKLM, L"SOFTWARE\\Pinned", os::KEY_READ, other));
  }
  RegistryKey again;
  DWORD value = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"SOFTWARE\\Pinned", os::KEY_READ, again));
  EXPECT_EQ(ERROR_SUCCESS, again.queryDword(L"V", value));
  EXPECT_EQ(7u, value);
}

TEST(RegistryKeys, DamagedRecordIsReportedNotTrusted) {
  skerry::test::TempMachineRoot root;
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"Damaged", &key));
  ASSERT_EQ(ERROR_SUCCESS, key.setString(L"V", L"some text"));
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"Damaged\\Child"));
  // Both the record and the one before it are damaged (a lone damaged record is read from
  // its previous one: registry_recovery_test).
  const std::string record = root.hostPath("registry/HKEY_LOCAL_MACHINE/damaged/key.dat");
  // The record of key Damaged lives in a lowercase folder under registry/HKEY_LOCAL_MACHINE.
  std::string bytes = skerry::test::readTextFile(record);
  // The size check keeps the changed middle byte well inside the record.
  ASSERT_GT(bytes.size(), 20u);
  bytes[bytes.size() / 2] ^= 0x5A;
  skerry::test::writeTextFile(record, bytes);
  // Giving the previous record the same damaged bytes leaves nothing good to fall back to.
  skerry::test::writeTextFile(record + ".prev", bytes);
  std::wstring text;
  // Even an already open handle reports ERROR_BADDB rather than returning damaged text.
  EXPECT_EQ(ERROR_BADDB, key.queryString(L"V", text));
  // Cutting the record to 7 bytes makes a fresh open fail with ERROR_BADDB as well.
  skerry::test::writeTextFile(record, bytes.substr(0, 7));
  RegistryKey reopened;
  EXPECT_EQ(ERROR_BADDB, RegistryKey::open(HKLM, L"Damaged", os::KEY_READ, reopened));
  // Creating through it writes the damaged key anew; what is below survives.
  EXPECT_EQ(ERROR_SUCCESS, createKey(L"Damaged\\Child"));
  EXPECT_TRUE(fs::exists(root.hostPath("registry/HKEY_LOCAL_MACHINE/damaged/child/key.dat")));
  // The rewritten key is a new one, so the handle opened earlier reports it deleted.
  EXPECT_EQ(ERROR_KEY_DELETED, key.queryString(L"V", text));
}

TEST(RegistryKeys, LeftoversOfADeadWriterAreIgnoredAndCleared) {
  skerry::test::TempMachineRoot root;
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, createKey(L"Leftovers", &key));
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"V", 1));
  const std::string dir = root.hostPath("registry/HKEY_LOCAL_MACHINE/leftovers");
  // A half-written temporary record and a staging folder are left as a dead writer would leave
  // them. Enumeration must not list the folder as a subkey, and the next write must remove both.
  skerry::test::writeTextFile(dir + "/.tmp-1-2-3", "half a reco");
  fs::create_directories(dir + "/.new-1-2-3");
  std::vector<std::wstring> names;
  ASSERT_EQ(ERROR_SUCCESS, key.enumSubKeys(names));
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"V", 2));
  EXPECT_FALSE(fs::exists(dir + "/.tmp-1-2-3"));
  EXPECT_FALSE(fs::exists(dir + "/.new-1-2-3"));
}

}  // namespace
