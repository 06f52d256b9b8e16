// Change notifications: which changes wake a registration (filter and subtree), changes made
// by another process, one signal per registration, and cancellation by closing the key.
//
// A "must not signal" check waits a short while for a signal that must not come; it can only
// ever miss a fault, never fail a correct store. Every such case then makes a change that
// must signal, which shows the registration was still alive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "os/event.h"
#include "os/process.h"
#include "os/registry.h"
#include "tests/support/machine_root.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using os::RegistryKey;
using os::RegRoot;

// Every helper below resolves its path under this root, so a path such as "Watched" names
// HKLM\Watched.
constexpr RegRoot HKLM = RegRoot::LocalMachine;
// A passing wait returns as soon as the event is set, so this bound only costs time when a signal
// never arrives.
constexpr DWORD kSignalBoundMs = 10000;  // fail-safe for a signal that must come
// Each quiet check spends this whole interval, because WAIT_TIMEOUT is the result it expects.
constexpr DWORD kQuietMs = 500;          // how long a signal that must not come is awaited
// In the cases below, NAME reacts to sub-keys being added or deleted, and LAST_SET to values being
// set, overwritten or deleted; neither sees the other's kind of change.
constexpr DWORD NAME = REG_NOTIFY_CHANGE_NAME;
constexpr DWORD LAST_SET = REG_NOTIFY_CHANGE_LAST_SET;

// Uses create rather than open, so a missing key is made first, along with any missing keys on its
// path, which value_in_new_subtree_key needs. An ASSERT that fails here returns only from this
// helper: the test is marked failed, but its caller keeps running.
void setDword(const std::wstring& path, const std::wstring& name, DWORD value) {
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(HKLM, path, os::KEY_ALL_ACCESS, key));
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(name, value));
}

// Opens rather than creates, so deleting a value of a missing key fails instead of making the key.
void deleteValue(const std::wstring& path, const std::wstring& name) {
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, path, os::KEY_ALL_ACCESS, key));
  ASSERT_EQ(ERROR_SUCCESS, key.deleteValue(name));
}

void createKey(const std::wstring& path) {
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(HKLM, path, os::KEY_ALL_ACCESS, key));
}

// deleteTree removes the key together with its sub-keys and values, so Watched\Child and its Grand
// go in one call.
void deleteKey(const std::wstring& path) {
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::deleteTree(HKLM, path));
}

// Every case watches "Watched", which starts with a value "Existing" and a sub-key
// "Child\Grand" (each with a value).
struct NotifyCase {
  // Becomes the test name through the generator given to INSTANTIATE_TEST_SUITE_P, so each label
  // must be unique and use only letters, digits and underscores.
  const char* label;
  // Passed to notifyChange; true extends the registration to every level below Watched.
  bool subtree;
  DWORD filter;
  // Runs after the registration, through the helpers above, each of which closes its handle before
  // returning.
  std::function<void()> change;
  bool signals;
  std::function<void()> confirm;  // for a case that must not signal: a change that does
};

class RegistryNotify : public testing::TestWithParam<NotifyCase> {};

// Sibling sits beside Watched, not under it, so sibling_change has a neighbour whose changes must
// not reach a subtree registration on Watched.
void prepareWatched() {
  setDword(L"Watched", L"Existing", 1);
  setDword(L"Watched\\Child", L"Value", 1);
  setDword(L"Watched\\Child\\Grand", L"Value", 1);
  createKey(L"Sibling");
}

// The registration is made before the change, because ChangesBeforeTheRegistrationDoNotCount shows
// that an earlier change would not signal it.
TEST_P(RegistryNotify, SignalsExactlyForMatchingChanges) {
  skerry::test::TempMachineRoot root;
  const NotifyCase& c = GetParam();
  prepareWatched();
  RegistryKey watched;
  // The handle stays open to the end of the test, because closing it cancels the registration.
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"Watched", os::KEY_NOTIFY, watched));
  os::Event event = os::Event::create(false);
  ASSERT_EQ(ERROR_SUCCESS, watched.notifyChange(c.subtree, c.filter, event));

  c.change();
  if (c.signals) {
    EXPECT_EQ(WAIT_OBJECT_0, event.wait(kSignalBoundMs));
  } else {
    EXPECT_EQ(WAIT_TIMEOUT, event.wait(kQuietMs));
    // An empty std::function tests false; stopping here avoids calling it, which would throw
    // std::bad_function_call.
    ASSERT_TRUE(c.confirm) << "a quiet case needs a confirming change";
    // In value_set_name_only, for example, the NAME filter ignored the new value, but the new
    // sub-key Watched\NewKey made here must still set the event.
    c.confirm();
    EXPECT_EQ(WAIT_OBJECT_0, event.wait(kSignalBoundMs));
  }
}

// Each quiet case's confirm is a change its own filter and depth do match: a value for LAST_SET, a
// key made or deleted for NAME, and a deeper change only with subtree. watched_key_deleted expects
// a signal when the watched key itself is deleted, even with LAST_SET and no subtree.
INSTANTIATE_TEST_SUITE_P(
    Filters, RegistryNotify,
    testing::Values(
        NotifyCase{"value_set_last_set", false, LAST_SET,
                   [] { setDword(L"Watched", L"New", 1); }, true, nullptr},
        NotifyCase{"value_overwritten_last_set", false, LAST_SET,
                   [] { setDword(L"Watched", L"Existing", 1); }, true, nullptr},
        NotifyCase{"value_deleted_last_set", false, LAST_SET,
                   [] { deleteValue(L"Watched", L"Existing"); }, true, nullptr},
        NotifyCase{"value_set_name_only", false, NAME,
                   [] { setDword(L"Watched", L"New", 1); }, false,
                   [] { createKey(L"Watched\\NewKey"); }},
        NotifyCase{"subkey_added_name", false, NAME, [] { createKey(L"Watched\\NewKey"); },
                   true, nullptr},
        NotifyCase{"subkey_deleted_name", false, NAME, [] { deleteKey(L"Watched\\Child"); },
                   true, nullptr},
        NotifyCase{"subkey_added_last_set_only", false, LAST_SET,
                   [] { createKey(L"Watched\\NewKey"); }, false,
                   [] { setDword(L"Watched", L"New", 1); }},
        NotifyCase{"child_value_without_subtree", false, NAME | LAST_SET,
                   [] { setDword(L"Watched\\Child", L"Value", 2); }, false,
                   [] { setDword(L"Watched", L"New", 1); }},
        NotifyCase{"grandchild_key_without_subtree", false, NAME | LAST_SET,
                   [] { createKey(L"Watched\\Child\\Other"); }, false,
                   [] { createKey(L"Watched\\Other"); }},
        NotifyCase{"child_value_with_subtree", true, LAST_SET,
                   [] { setDword(L"Watched\\Child", L"Value", 2); }, true, nullptr},
        NotifyCase{"grandchild_value_with_subtree", true, LAST_SET,
                   [] { setDword(L"Watched\\Child\\Grand", L"Value", 2); }, true, nullptr},
        NotifyCase{"grandchild_key_with_subtree", true, NAME,
                   [] { createKey(L"Watched\\Child\\Grand\\Deeper"); }, true, nullptr},
        NotifyCase{"grandchild_value_name_only_subtree", true, NAME,
                   [] { setDword(L"Watched\\Child\\Grand", L"Value", 2); }, false,
                   [] { deleteKey(L"Watched\\Child\\Grand"); }},
        NotifyCase{"value_in_new_subtree_key", true, LAST_SET,
                   [] { setDword(L"Watched\\Child\\Fresh\\Deeper", L"Value", 2); }, true,
                   nullptr},
        NotifyCase{"sibling_change", true, NAME | LAST_SET,
                   [] {
                     // These are three changes outside Watched: a value and a sub-key of Sibling,
                     // and a key WatchedToo whose name begins with "Watched", so a match on the
                     // path's text prefix would signal here.
                     setDword(L"Sibling", L"Value", 2);
                     createKey(L"Sibling\\Sub");
                     createKey(L"WatchedToo");
                   },
                   false, [] { setDword(L"Watched\\Child", L"Value", 3); }},
        NotifyCase{"watched_key_deleted", false, LAST_SET, [] { deleteKey(L"Watched"); }, true,
                   nullptr}),
    [](const testing::TestParamInfo<NotifyCase>& info) { return std::string(info.param.label); });

TEST(RegistryNotifyOnce, SignalsOncePerRegistrationAndCanBeRenewed) {
  skerry::test::TempMachineRoot root;
  prepareWatched();
  RegistryKey watched;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"Watched", os::KEY_NOTIFY, watched));
  // The second wait below expects a timeout right after a successful one, so the test relies on
  // this event returning to unsignalled once a wait succeeds.
  os::Event event = os::Event::create(false);
  ASSERT_EQ(ERROR_SUCCESS, watched.notifyChange(false, LAST_SET, event));
  setDword(L"Watched", L"A", 1);
  ASSERT_EQ(WAIT_OBJECT_0, event.wait(kSignalBoundMs));
  // B would match the filter, but A already used up the registration, so nothing may set the
  // event.
  setDword(L"Watched", L"B", 1);
  EXPECT_EQ(WAIT_TIMEOUT, event.wait(kQuietMs)) << "a registration signals once";

  // Each round renews the registration on the same handle and event, and every round's single
  // change must signal, which shows that renewal keeps working.
  for (DWORD round = 0; round < 20; ++round) {
    ASSERT_EQ(ERROR_SUCCESS, watched.notifyChange(false, LAST_SET, event));
    setDword(L"Watched", L"C", round);
    ASSERT_EQ(WAIT_OBJECT_0, event.wait(kSignalBoundMs)) << round;
  }
}

TEST(RegistryNotifyOnce, ChangesBeforeTheRegistrationDoNotCount) {
  skerry::test::TempMachineRoot root;
  prepareWatched();
  RegistryKey watched;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"Watched", os::KEY_NOTIFY, watched));
  os::Event first = os::Event::create(false);
  os::Event second = os::Event::create(false);
  ASSERT_EQ(ERROR_SUCCESS, watched.notifyChange(false, LAST_SET, first));
  setDword(L"Watched", L"A", 1);
  // Registered after the change: must wait for the next one.
  ASSERT_EQ(ERROR_SUCCESS, watched.notifyChange(false, LAST_SET, second));
  // A is reported only to first, which was registered before A was set.
  EXPECT_EQ(WAIT_OBJECT_0, first.wait(kSignalBoundMs));
  EXPECT_EQ(WAIT_TIMEOUT, second.wait(kQuietMs));
  setDword(L"Watched", L"A", 2);
  EXPECT_EQ(WAIT_OBJECT_0, second.wait(kSignalBoundMs));
}

TEST(RegistryNotifyOnce, ClosingTheKeyCancelsTheRegistration) {
  skerry::test::TempMachineRoot root;
  prepareWatched();
  os::Event event = os::Event::create(true);
  {
    // watched is destroyed at the closing brace below, which closes its handle while the
    // registration is still pending.
    RegistryKey watched;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"Watched", os::KEY_NOTIFY, watched));
    ASSERT_EQ(ERROR_SUCCESS, watched.notifyChange(true, NAME | LAST_SET, event));
  }
  // Both changes match the closed registration: a value on Watched, and a key two levels down
  // under a subtree NAME filter. Only the cancellation can keep the event quiet.
  setDword(L"Watched", L"A", 1);
  createKey(L"Watched\\Child\\New");
  // Something else that is still watched signals after the changes above were made.
  RegistryKey other;
  os::Event marker = os::Event::create(false);
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"Watched", os::KEY_NOTIFY, other));
  ASSERT_EQ(ERROR_SUCCESS, other.notifyChange(false, LAST_SET, marker));
  setDword(L"Watched", L"B", 1);
  ASSERT_EQ(WAIT_OBJECT_0, marker.wait(kSignalBoundMs));
  // This quiet wait comes only after marker has signalled, so the earlier changes have had time to
  // be delivered.
  EXPECT_EQ(WAIT_TIMEOUT, event.wait(kQuietMs));
}

// An empty path opens the CurrentUser root itself; with subtree set, a value two levels down,
// under a newly created Deep\Key, must set the event.
TEST(RegistryNotifyOnce, RootKeysCanBeWatched) {
  skerry::test::TempMachineRoot root;
  RegistryKey hkcu;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(RegRoot::CurrentUser, L"", os::KEY_NOTIFY, hkcu));
  os::Event event = os::Event::create(false);
  ASSERT_EQ(ERROR_SUCCESS, hkcu.notifyChange(true, LAST_SET, event));
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS,
            RegistryKey::create(RegRoot::CurrentUser, L"Deep\\Key", os::KEY_ALL_ACCESS, key));
  ASSERT_EQ(ERROR_SUCCESS, key.setString(L"V", L"x"));
  EXPECT_EQ(WAIT_OBJECT_0, event.wait(kSignalBoundMs));
}

TEST(RegistryNotifyOnce, RefusesBadArguments) {
  skerry::test::TempMachineRoot root;
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(HKLM, L"Args", os::KEY_ALL_ACCESS, key));
  os::Event event = os::Event::create(false);
  // A zero filter and a filter of 0x100 are both refused, and so is a default-constructed Event;
  // the ATTRIBUTES and SECURITY flags are accepted.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, key.notifyChange(false, 0, event));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, key.notifyChange(false, 0x100, event));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, key.notifyChange(false, LAST_SET, os::Event()));
  EXPECT_EQ(ERROR_SUCCESS, key.notifyChange(false, REG_NOTIFY_CHANGE_ATTRIBUTES |
                                                       REG_NOTIFY_CHANGE_SECURITY, event));
  RegistryKey closed;
  // A default-constructed RegistryKey has no open handle, so it gives ERROR_INVALID_HANDLE rather
  // than a parameter error.
  EXPECT_EQ(ERROR_INVALID_HANDLE, closed.notifyChange(false, LAST_SET, event));
}

// The change comes from "skerry-machine reg", a second process of the same machine root.
struct ProcessCase {
  const char* label;
  bool subtree;
  DWORD filter;
  // The argument list for runTool, starting with "reg" and naming the key as HKLM\Watched, the
  // same key this process watches.
  std::vector<std::wstring> command;
  bool signals;
};

class RegistryNotifyFromProcess : public testing::TestWithParam<ProcessCase> {};

TEST_P(RegistryNotifyFromProcess, SeesChangesOfAnotherProcess) {
  skerry::test::TempMachineRoot root;
  const ProcessCase& c = GetParam();
  prepareWatched();
  RegistryKey watched;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"Watched", os::KEY_NOTIFY, watched));
  os::Event event = os::Event::create(false);
  ASSERT_EQ(ERROR_SUCCESS, watched.notifyChange(c.subtree, c.filter, event));

  skerry::test::ToolResult run = skerry::test::runTool(root, c.command);
  // The exit code is checked before any wait, so a tool that failed is not mistaken for a quiet
  // case.
  ASSERT_EQ(0u, run.exitCode) << run.err;
  if (c.signals) {
    EXPECT_EQ(WAIT_OBJECT_0, event.wait(kSignalBoundMs));
  } else {
    EXPECT_EQ(WAIT_TIMEOUT, event.wait(kQuietMs));
    // Both quiet cases in the table include NAME without subtree, so the new key Watched\Confirm
    // is the change that must signal them; the Child value alone would not reach them.
    setDword(L"Watched\\Child", L"Confirm", 1);
    createKey(L"Watched\\Confirm");
    EXPECT_EQ(WAIT_OBJECT_0, event.wait(kSignalBoundMs));
  }
}

// Each command uses reg syntax: /v names the value, /d gives its data and /f skips the
// confirmation prompt.
INSTANTIATE_TEST_SUITE_P(
    Tool, RegistryNotifyFromProcess,
    testing::Values(
        ProcessCase{"add_value_last_set", false, LAST_SET,
                    {L"reg", L"add", L"HKLM\\Watched", L"/v", L"X", L"/d", L"1", L"/f"}, true},
        ProcessCase{"add_value_name_only", false, NAME,
                    {L"reg", L"add", L"HKLM\\Watched", L"/v", L"X", L"/d", L"1", L"/f"}, false},
        ProcessCase{"add_key_name", false, NAME, {L"reg", L"add", L"HKLM\\Watched\\New", L"/f"},
                    true},
        ProcessCase{"delete_key_name", false, NAME,
                    {L"reg", L"delete", L"HKLM\\Watched\\Child", L"/f"}, true},
        ProcessCase{"add_child_value_no_subtree", false, LAST_SET | NAME,
                    {L"reg", L"add", L"HKLM\\Watched\\Child", L"/v", L"X", L"/d", L"1", L"/f"},
                    false},
        ProcessCase{"add_child_value_subtree", true, LAST_SET,
                    {L"reg", L"add", L"HKLM\\Watched\\Child", L"/v", L"X", L"/d", L"1", L"/f"},
                    true},
        ProcessCase{"delete_value_last_set", false, LAST_SET,
                    {L"reg", L"delete", L"HKLM\\Watched", L"/v", L"Existing", L"/f"}, true}),
    [](const testing::TestParamInfo<ProcessCase>& info) { return std::string(info.param.label); });

}  // namespace
