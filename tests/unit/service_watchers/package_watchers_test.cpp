// The two package watchers: a flag of 1 wakes the main thread, the "NewFwPackage_Ext" fold, a
// missing key, and the service's own codes 2 to 7 that never trigger.
#include <gtest/gtest.h>

#include "common/condition_trigger.h"
#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "tests/unit/service_watchers/watcher_fixture.h"

namespace skerry::test {
namespace {

// Each watcher traces this line when it blocks waiting for a change notification. The tests wait
// for it before writing, so no write lands before the watch is set.
constexpr char kFwWaiting[] = "Registry::monitorFwUpdateRegistryThread : WaitForSingleObject, wait registry to be changed...\n";
constexpr char kSarWaiting[] = "Registry::monitorSarRegistryThread : WaitForSingleObject, wait registry to be changed...\n";

class PackageWatchers : public WatcherTest {
 protected:
  // The flag is preset to 0, so the watcher's first read finds nothing to act on.
  void startFirmwareWatcher() {
    setDword(regkey::kWudf, regvalue::kNewFwPackage, 0);
    startWatcher("monitorFwUpdateRegistryThread", Registry::monitorFwUpdateRegistryThread);
    ASSERT_TRUE(trace_.waitFor(kFwWaiting));
  }
  void startSarWatcher() {
    setDword(regkey::kSarConfig, regvalue::kConfigInst, 0);
    startWatcher("monitorSarRegistryThread", Registry::monitorSarRegistryThread);
    ASSERT_TRUE(trace_.waitFor(kSarWaiting));
  }
};

TEST_F(PackageWatchers, NewFwPackageOneSignalsTheFirmwareTrigger) {
  startFirmwareWatcher();
  setDword(regkey::kWudf, regvalue::kNewFwPackage, 1);
  EXPECT_TRUE(trace_.waitFor("Registry::monitorFwUpdateRegistryThread : dwNewPackage -> 1\n"));
  EXPECT_TRUE(trace_.waitFor("SkerrySvcWork::SetConditionEvent : SetEvent -> (1) FW_UPGRADE_EVENT_TRIGGER\n"));
}

// The watcher clears the extended flag and raises NewFwPackage. Both values start at 9 in the
// test, so a failed read cannot pass as 0.
TEST_F(PackageWatchers, TheExtendedFlagIsFoldedIntoNewFwPackage) {
  startFirmwareWatcher();
  setDword(regkey::kWudf, regvalue::kNewFwPackageExt, 1);
  EXPECT_TRUE(trace_.waitFor("Registry::monitorFwUpdateRegistryThread : NewFwPackageExt is 1, set to 0\n"));
  EXPECT_TRUE(trace_.waitFor("SkerrySvcWork::SetConditionEvent : SetEvent -> (1) FW_UPGRADE_EVENT_TRIGGER\n"));
  DWORD ext = 9, flag = 9;
  EXPECT_TRUE(readDword(regkey::kWudf, regvalue::kNewFwPackageExt, ext));
  EXPECT_TRUE(readDword(regkey::kWudf, regvalue::kNewFwPackage, flag));
  EXPECT_EQ(ext, 0u);
  EXPECT_EQ(flag, 1u);
}

// There is no preset here; the watcher itself creates the key with NewFwPackage 0.
TEST_F(PackageWatchers, AMissingWudfKeyIsCreatedWithZeroAndWatched) {
  startWatcher("monitorFwUpdateRegistryThread", Registry::monitorFwUpdateRegistryThread);
  ASSERT_TRUE(trace_.waitFor(kFwWaiting));
  DWORD flag = 9;
  EXPECT_TRUE(readDword(regkey::kWudf, regvalue::kNewFwPackage, flag));
  EXPECT_EQ(flag, 0u);
  setDword(regkey::kWudf, regvalue::kNewFwPackage, 1);
  EXPECT_TRUE(trace_.waitFor("SkerrySvcWork::SetConditionEvent : SetEvent -> (1) FW_UPGRADE_EVENT_TRIGGER\n"));
}

TEST_F(PackageWatchers, TheServicesOwnCodesTwoToSevenNeverTrigger) {
  startFirmwareWatcher();
  startSarWatcher();
  // Each code is waited for in both watchers' traces before the next write. This way each value is
  // read, not skipped over by a later one.
  for (DWORD code = 2; code <= 7; ++code) {
    setDword(regkey::kWudf, regvalue::kNewFwPackage, code);
    setDword(regkey::kSarConfig, regvalue::kConfigInst, code);
    EXPECT_TRUE(trace_.waitFor("Registry::monitorFwUpdateRegistryThread : dwNewPackage -> " + std::to_string(code) + "\n"));
    EXPECT_TRUE(trace_.waitFor("Registry::monitorSarRegistryThread : dwNewSarPackage -> " + std::to_string(code) + "\n"));
  }
  // The triggers are checked only after all six codes have been read.
  EXPECT_FALSE(triggered(FW_UPGRADE_EVENT_TRIGGER, "FW_UPGRADE_EVENT_TRIGGER"));
  EXPECT_FALSE(triggered(SAR_UPGRADE_EVENT_TRIGGER, "SAR_UPGRADE_EVENT_TRIGGER"));
}

TEST_F(PackageWatchers, ConfigInstOneSignalsTheSarTrigger) {
  startSarWatcher();
  setDword(regkey::kSarConfig, regvalue::kConfigInst, 1);
  EXPECT_TRUE(trace_.waitFor("Registry::monitorSarRegistryThread : dwNewSarPackage -> 1\n"));
  EXPECT_TRUE(trace_.waitFor("SkerrySvcWork::SetConditionEvent : SetEvent -> (2) SAR_UPGRADE_EVENT_TRIGGER\n"));
}

// A flag written while the watcher reads the flags of the previous change is seen: the next
// notification is registered before the read.
TEST_F(PackageWatchers, AWriteDuringTheReadIsNotLost) {
  // Each round writes 2 and then 1 back to back. Clearing the trace makes each round wait for its
  // own "-> 1" line, and five rounds repeat the race.
  startFirmwareWatcher();
  for (DWORD round = 0; round < 5; ++round) {
    trace_.clear();
    setDword(regkey::kWudf, regvalue::kNewFwPackage, 2);
    setDword(regkey::kWudf, regvalue::kNewFwPackage, 1);
    EXPECT_TRUE(trace_.waitFor("Registry::monitorFwUpdateRegistryThread : dwNewPackage -> 1\n")) << round;
  }
}

// stopWatchers must wake both watchers out of their waits. Each one then traces its "--" end line.
TEST_F(PackageWatchers, TheStopEndsAWatcherBlockedInItsWait) {
  startFirmwareWatcher();
  startSarWatcher();
  stopWatchers();
  EXPECT_TRUE(trace_.contains("Registry::monitorFwUpdateRegistryThread : --\n"));
  EXPECT_TRUE(trace_.contains("Registry::monitorSarRegistryThread : --\n"));
}

}  // namespace
}  // namespace skerry::test
