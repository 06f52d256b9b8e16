// The RAT and 5G block-list watchers: a changed value is applied, an unrelated change in the
// same key only compared.
#include <gtest/gtest.h>

#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "tests/unit/service_watchers/watcher_fixture.h"

namespace skerry::test {
namespace {

// These lines mark the two watchers blocked in their waits. SetUp waits for both before any test
// writes.
constexpr char kRatWaiting[] = "Registry::monitorRatSettingRegistryThread : WaitForSingleObject, wait registry to be changed...\n";
constexpr char kBlacklistWaiting[] =
    "Registry::monitorConfigModemBlacklistRegistryThread : WaitForSingleObject, wait registry to be changed...\n";
// This is the line CheckRatConfigurationProcess traces in this environment. The tests take it as
// proof that the RAT check ran.
constexpr char kRatReaction[] =
    "SkerrySvcWork::CheckRatConfigurationProcess : MBIM interface is not available, service will do nothing for RAT setting\n";
constexpr char kBlacklistReaction[] = "ConditionCheck::CheckConfigModem5GBlacklistProcess : called\n";

class ValueWatchers : public WatcherTest {
 protected:
  // Both values start at 255, so the values the tests write (3, 1) are changes from what each
  // watcher first read.
  void SetUp() override {
    WatcherTest::SetUp();
    setDword(regkey::kService, regvalue::kRatConfiguration, 255);
    setDword(regkey::kService, regvalue::kModemBlacklist, 255);
    startWatcher("monitorRatSettingRegistryThread", Registry::monitorRatSettingRegistryThread);
    startWatcher("monitorConfigModemBlacklistRegistryThread", Registry::monitorConfigModemBlacklistRegistryThread);
    ASSERT_TRUE(trace_.waitFor(kRatWaiting));
    ASSERT_TRUE(trace_.waitFor(kBlacklistWaiting));
  }
};

TEST_F(ValueWatchers, ARatChangeRunsTheRatCheck) {
  setDword(regkey::kService, regvalue::kRatConfiguration, 3);
  EXPECT_TRUE(trace_.waitFor("Registry::monitorRatSettingRegistryThread : Check RAT configuration process.\n"));
  EXPECT_TRUE(trace_.waitFor(kRatReaction));
}

TEST_F(ValueWatchers, ABlacklistChangeRunsThe5GCheck) {
  setDword(regkey::kService, regvalue::kModemBlacklist, 1);
  EXPECT_TRUE(trace_.waitFor(kBlacklistReaction));
}

TEST_F(ValueWatchers, AnUnrelatedChangeIsComparedAndIgnored) {
  // A value unrelated to either watcher, written in the same key, wakes both watchers.
  setDword(regkey::kService, L"SomethingElse", 7);
  EXPECT_TRUE(trace_.waitFor("Registry::monitorRatSettingRegistryThread : Registry is changed\n"));
  EXPECT_TRUE(trace_.waitFor("Registry::monitorConfigModemBlacklistRegistryThread : Registry is changed\n"));
  // Both are waiting again, and neither reacted.
  trace_.clear();
  setDword(regkey::kService, L"SomethingElse", 8);
  EXPECT_TRUE(trace_.waitFor("Registry::monitorRatSettingRegistryThread : Registry is changed\n"));
  EXPECT_FALSE(trace_.contains(kRatReaction));
  EXPECT_FALSE(trace_.contains(kBlacklistReaction));
}

// The block list compares the low byte only: 0x101 after 1 is no change.
TEST_F(ValueWatchers, TheBlacklistComparesTheLowByte) {
  setDword(regkey::kService, regvalue::kModemBlacklist, 1);
  ASSERT_TRUE(trace_.waitFor(kBlacklistReaction));
  trace_.clear();
  // 0x101 has the same low byte as 1, so the watcher is woken but must not react.
  setDword(regkey::kService, regvalue::kModemBlacklist, 0x101);
  EXPECT_TRUE(trace_.waitFor("Registry::monitorConfigModemBlacklistRegistryThread : Registry is changed\n"));
  setDword(regkey::kService, L"SomethingElse", 1);  // one more turn, so the compare is done
  EXPECT_TRUE(trace_.waitFor("Registry::monitorRatSettingRegistryThread : Registry is changed\n"));
  // This check runs only after the later change has been traced, so an earlier reaction would
  // already be visible.
  EXPECT_FALSE(trace_.contains(kBlacklistReaction));
}

}  // namespace
}  // namespace skerry::test
