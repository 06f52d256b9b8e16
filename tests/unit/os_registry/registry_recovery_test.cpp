// What a crash or power loss can leave of a key's record, and how the key stays usable: read
// from its previous record, or, when every copy is damaged, deleted and written anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <functional>
#include <string>

#include "os/registry.h"
#include "tests/support/machine_root.h"

namespace {

namespace fs = std::filesystem;
using os::RegistryKey;

// Every key in these tests lives under LocalMachine, and the tests reach its records as files
// under kKeyDir.
constexpr os::RegRoot HKLM = os::RegRoot::LocalMachine;
// This is the host directory of HKLM\SOFTWARE\Crashed. It is written in lower case while the key
// is named SOFTWARE\Crashed, so the tests rely on the store lower-casing key directories.
const std::string kKeyDir = "registry/HKEY_LOCAL_MACHINE/software/crashed";

struct Damage {
  const char* name;
  std::function<std::string(const std::string&)> apply;  // the record's bytes after the crash
};

// Each test loops over these four forms and creates a new TempMachineRoot for each form.
const Damage kDamages[] = {
    {"emptied", [](const std::string&) { return std::string(); }},
    {"truncated", [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }},
    {"header_only", [](const std::string& bytes) { return bytes.substr(0, 8); }},
    {"bit_flipped",
     [](const std::string& bytes) {
       // Flips bit 0x20 of the middle byte and leaves the length unchanged; in a 40-byte record,
       // byte 20 is the one changed.
       std::string changed = bytes;
       changed[changed.size() / 2] ^= 0x20;
       return changed;
     }},
};

// Reads the whole record, then writes the damaged bytes back in its place.
void damage(const std::string& path, const Damage& how) {
  skerry::test::writeTextFile(path, how.apply(skerry::test::readTextFile(path)));
}

// The key holds V=1 and then V=2: the record before the last change holds V=1.
void writeTwice() {
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(HKLM, L"SOFTWARE\\Crashed", os::KEY_ALL_ACCESS, key));
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"V", 1));
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"V", 2));
}

TEST(RegistryRecovery, DamagedRecordIsReadFromThePreviousOne) {
  for (const Damage& how : kDamages) {
    SCOPED_TRACE(how.name);
    skerry::test::TempMachineRoot root;
    writeTwice();
    // Only key.dat is damaged; key.dat.prev still holds the record with V=1.
    damage(root.hostPath(kKeyDir + "/key.dat"), how);

    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"SOFTWARE\\Crashed", os::KEY_ALL_ACCESS, key));
    DWORD value = 0;
    EXPECT_EQ(ERROR_SUCCESS, key.queryDword(L"V", value));
    // Reading 1 rather than 2 shows that the value came from key.dat.prev.
    EXPECT_EQ(1u, value);
    // The fallback is on record, once.
    const std::string log = skerry::test::readTextFile(root.hostPath("registry/recovery.log"));
    EXPECT_NE(log.find("software/crashed: key.dat unreadable"), std::string::npos) << log;

    // The next change replaces the damaged record and keeps going from the previous one.
    ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"W", 3));
    EXPECT_EQ(ERROR_SUCCESS, key.queryDword(L"V", value));
    EXPECT_EQ(1u, value);
    EXPECT_EQ(ERROR_SUCCESS, key.queryDword(L"W", value));
    EXPECT_EQ(3u, value);
    EXPECT_NE(skerry::test::readTextFile(root.hostPath(kKeyDir + "/key.dat")).size(), 0u);
  }
}

TEST(RegistryRecovery, KeyDamagedInEveryCopyCanBeDeletedAndBuiltAgain) {
  for (const Damage& how : kDamages) {
    SCOPED_TRACE(how.name);
    skerry::test::TempMachineRoot root;
    writeTwice();
    damage(root.hostPath(kKeyDir + "/key.dat"), how);
    damage(root.hostPath(kKeyDir + "/key.dat.prev"), how);

    RegistryKey key;
    // With both copies damaged, open fails with ERROR_BADDB, yet deleteTree still succeeds and
    // removes the key's whole directory.
    EXPECT_EQ(ERROR_BADDB, RegistryKey::open(HKLM, L"SOFTWARE\\Crashed", os::KEY_READ, key));
    EXPECT_EQ(ERROR_SUCCESS, RegistryKey::deleteTree(HKLM, L"SOFTWARE\\Crashed"));
    EXPECT_FALSE(fs::exists(root.hostPath(kKeyDir)));
    // A key created in the same place afterwards starts empty and works normally.
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(HKLM, L"SOFTWARE\\Crashed", os::KEY_ALL_ACCESS, key));
    ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"V", 5));
    DWORD value = 0;
    EXPECT_EQ(ERROR_SUCCESS, key.queryDword(L"V", value));
    EXPECT_EQ(5u, value);
  }
}

TEST(RegistryRecovery, CreatingAKeyDamagedInEveryCopyWritesItAnewAndKeepsItsSubKeys) {
  for (const Damage& how : kDamages) {
    SCOPED_TRACE(how.name);
    skerry::test::TempMachineRoot root;
    writeTwice();
    RegistryKey child;
    // Child is written before the damage, so its record is not one of the two damaged files.
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(HKLM, L"SOFTWARE\\Crashed\\Child", os::KEY_ALL_ACCESS, child));
    ASSERT_EQ(ERROR_SUCCESS, child.setDword(L"Kept", 7));
    damage(root.hostPath(kKeyDir + "/key.dat"), how);
    damage(root.hostPath(kKeyDir + "/key.dat.prev"), how);

    RegistryKey key;
    bool created = false;
    // Unlike open, create does not fail on a key damaged in both copies; it reports the key as
    // newly created.
    ASSERT_EQ(ERROR_SUCCESS,
              RegistryKey::create(HKLM, L"SOFTWARE\\Crashed", os::KEY_ALL_ACCESS, key, &created));
    EXPECT_TRUE(created);
    DWORD value = 0;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.queryDword(L"V", value));  // its values were lost
    ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"V", 9));
    // By the time of the next write, the damaged record has been kept aside under a .damaged name.
    EXPECT_TRUE(fs::exists(root.hostPath(kKeyDir + "/key.dat.damaged")));
    RegistryKey reopened;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"SOFTWARE\\Crashed\\Child", os::KEY_READ, reopened));
    // Kept=7 survives, so the sub-key's record stands apart from the parent's damaged ones.
    EXPECT_EQ(ERROR_SUCCESS, reopened.queryDword(L"Kept", value));
    EXPECT_EQ(7u, value);
  }
}

// Two writes leave exactly the current and the previous record, compared here in sorted order,
// with no other name in the directory.
TEST(RegistryRecovery, NoTemporaryOrLinkIsLeftBehind) {
  skerry::test::TempMachineRoot root;
  writeTwice();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root.hostPath(kKeyDir)))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"key.dat", "key.dat.prev"}), names);
}

TEST(RegistryRecovery, RootKeyLosingItsValuesDoesNotGetThemBackFromThePreviousRecord) {
  skerry::test::TempMachineRoot root;
  {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"", os::KEY_ALL_ACCESS, key));
    ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"A", 1));
    ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"B", 2));
  }
  // deleteTree on the empty path removes the root's values, but the root itself can still be
  // opened.
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::deleteTree(HKLM, L""));
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"", os::KEY_READ, key));
  std::vector<os::RegValue> values;
  ASSERT_EQ(ERROR_SUCCESS, key.enumValues(values));
  // The list is empty, so A and B are not brought back from a previous record, as a damaged
  // ordinary key's values are.
  EXPECT_TRUE(values.empty());
}

}  // namespace
