// The registry calls as the product makes them, on a key of the test's own: the same cases
// run against the host store and against the Windows registry.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "os/event.h"
#include "os/registry.h"
#include "tests/support/machine_root.h"

namespace {

// The Windows registry outlives a test, so each test's key carries a name of its own.
std::wstring uniqueKey(const char* test) {
  // Shared by every test in the process, so keys are suffixed -0, -1 and so on and never repeat
  // within a run.
  static std::atomic<int> counter{0};
  std::wstring name = L"SOFTWARE\\SkerryTest\\";
  for (const char* c = test; *c; ++c) name += static_cast<wchar_t>(*c);
  return name + L"-" + std::to_wstring(counter++);
}

class RegistryApi : public testing::Test {
 protected:
  // Each test makes a new key under CurrentUser; created must be true, so a key left over from an
  // earlier run fails the test.
  void SetUp() override {
    path_ = uniqueKey(testing::UnitTest::GetInstance()->current_test_info()->name());
    bool created = false;
    ASSERT_EQ(ERROR_SUCCESS, os::RegistryKey::create(os::RegRoot::CurrentUser, path_, os::KEY_ALL_ACCESS,
                                                     key_, &created));
    EXPECT_TRUE(created);
  }
  // The handle is closed before the tree is deleted, so it does not outlive its key.
  void TearDown() override {
    key_.close();
    os::RegistryKey::deleteTree(os::RegRoot::CurrentUser, path_);
  }
  // Declared first, so the machine root exists before key_ is created and is destroyed only after
  // key_.
  skerry::test::TempMachineRoot root_;
  std::wstring path_;
  os::RegistryKey key_;
};

TEST_F(RegistryApi, TypedValuesReadBackAsWritten) {
  ASSERT_EQ(ERROR_SUCCESS, key_.setDword(L"Count", 0x12345678));
  ASSERT_EQ(ERROR_SUCCESS, key_.setQword(L"Big", 0x0102030405060708ULL));
  ASSERT_EQ(ERROR_SUCCESS, key_.setString(L"Name", L"J\u00FCrgen \U0001F600"));
  ASSERT_EQ(ERROR_SUCCESS, key_.setMultiString(L"List", {L"one", L"two"}));

  os::RegistryKey reader;
  ASSERT_EQ(ERROR_SUCCESS, os::RegistryKey::open(os::RegRoot::CurrentUser, path_, os::KEY_READ, reader));
  DWORD count = 0;
  QWORD big = 0;
  std::wstring name;
  std::vector<std::wstring> list;
  EXPECT_EQ(ERROR_SUCCESS, reader.queryDword(L"count", count));  // names ignore case
  EXPECT_EQ(count, 0x12345678u);
  EXPECT_EQ(ERROR_SUCCESS, reader.queryQword(L"Big", big));
  EXPECT_EQ(big, 0x0102030405060708ULL);
  EXPECT_EQ(ERROR_SUCCESS, reader.queryString(L"Name", name));
  EXPECT_EQ(name, L"J\u00FCrgen \U0001F600");
  EXPECT_EQ(ERROR_SUCCESS, reader.queryMultiString(L"List", list));
  EXPECT_EQ(list, (std::vector<std::wstring>{L"one", L"two"}));
  // A string read as a DWORD is refused as a type mismatch, not converted.
  EXPECT_EQ(ERROR_INVALID_DATA, reader.queryDword(L"Name", count));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, reader.queryDword(L"Missing", count));
}

TEST_F(RegistryApi, QueryTellsTheSizeAndRefusesAShortBuffer) {
  ASSERT_EQ(ERROR_SUCCESS, key_.setString(L"Text", L"abc"));
  DWORD type = REG_NONE;
  DWORD size = 0;
  // A null data pointer asks only for type and size: "abc" is three UTF-16 units plus the
  // terminator, 4 × 2 = 8 bytes.
  ASSERT_EQ(ERROR_SUCCESS, key_.queryValue(L"Text", &type, nullptr, &size));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 8u);  // UTF-16 with its terminator
  std::uint8_t shortBuffer[4];
  size = sizeof shortBuffer;
  // A 4-byte buffer is too small, so the call reports ERROR_MORE_DATA and sets size to the 8 bytes
  // needed.
  EXPECT_EQ(ERROR_MORE_DATA, key_.queryValue(L"Text", &type, shortBuffer, &size));
  EXPECT_EQ(size, 8u);
}

TEST_F(RegistryApi, EnumerationAndTreeDeletion) {
  os::RegistryKey child;
  // Creating beta\deep creates beta as well; child is reused and closed only after the second
  // create.
  ASSERT_EQ(ERROR_SUCCESS, os::RegistryKey::create(os::RegRoot::CurrentUser, path_ + L"\\beta\\deep",
                                                   os::KEY_ALL_ACCESS, child));
  ASSERT_EQ(ERROR_SUCCESS, os::RegistryKey::create(os::RegRoot::CurrentUser, path_ + L"\\Alpha",
                                                   os::KEY_ALL_ACCESS, child));
  child.close();
  ASSERT_EQ(ERROR_SUCCESS, key_.setDword(L"b", 2));
  ASSERT_EQ(ERROR_SUCCESS, key_.setDword(L"A", 1));

  std::vector<std::wstring> subKeys;
  ASSERT_EQ(ERROR_SUCCESS, key_.enumSubKeys(subKeys));
  // Both lists come back ordered without regard to case: Alpha before beta, and A before b, though
  // each was made second.
  EXPECT_EQ(subKeys, (std::vector<std::wstring>{L"Alpha", L"beta"}));
  std::vector<os::RegValue> values;
  ASSERT_EQ(ERROR_SUCCESS, key_.enumValues(values));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, L"A");
  EXPECT_EQ(values[1].name, L"b");
  EXPECT_EQ(values[1].type, static_cast<DWORD>(REG_DWORD));

  // Deleting beta takes deep with it, and beta can no longer be opened.
  EXPECT_EQ(ERROR_SUCCESS, os::RegistryKey::deleteTree(os::RegRoot::CurrentUser, path_ + L"\\beta"));
  os::RegistryKey gone;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            os::RegistryKey::open(os::RegRoot::CurrentUser, path_ + L"\\beta", os::KEY_READ, gone));
}

TEST_F(RegistryApi, ThirtyTwoBitViewIsAcceptedWhereAsked) {
  ASSERT_EQ(ERROR_SUCCESS, key_.setDword(L"Level", 5));
  os::RegistryKey view;
  // The 32-bit view flag must be accepted on open and must read back the value written through the
  // plain handle.
  ASSERT_EQ(ERROR_SUCCESS, os::RegistryKey::open(os::RegRoot::CurrentUser, path_,
                                                 os::KEY_READ | os::KEY_WOW64_32KEY, view));
  DWORD level = 0;
  EXPECT_EQ(ERROR_SUCCESS, view.queryDword(L"Level", level));
  EXPECT_EQ(level, 5u);
}

TEST_F(RegistryApi, ChangeNotificationSignalsTheEvent) {
  const os::Event changed = os::Event::create(/*manualReset=*/false);
  ASSERT_EQ(ERROR_SUCCESS, key_.notifyChange(/*watchSubtree=*/false, REG_NOTIFY_CHANGE_LAST_SET, changed));
  // An auto-reset event; no change has happened yet, so a zero wait times out. A write through a
  // separate KEY_SET_VALUE handle must then signal it within 10 seconds.
  EXPECT_EQ(changed.wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
  os::RegistryKey writer;
  ASSERT_EQ(ERROR_SUCCESS, os::RegistryKey::open(os::RegRoot::CurrentUser, path_, os::KEY_SET_VALUE, writer));
  ASSERT_EQ(ERROR_SUCCESS, writer.setDword(L"Flag", 1));
  EXPECT_EQ(changed.wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace
