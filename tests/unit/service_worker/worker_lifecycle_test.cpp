// The worker's start and stop as the service thread runs them, on a machine without a modem:
// the documented lines in their order, every thread the worker started ended by the stop, the
// factory options, and a stop that is asked for before the start has begun.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "os/registry.h"
#include "service/registry/registry_keys.h"
#include "service/worker/factory_mode_log.h"
#include "service/bridge/oem_library.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/worker_threads.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/trace_capture.h"
#include "tests/support/trace_sequence.h"

namespace {

using skerry::test::containsLine;
using skerry::test::expectTraceSequence;

// The exact order of the start's traces on a machine without a modem. The predecessor removal
// comes first and both of its opens fail because none is installed. Then come the OEM parameters,
// the device monitor, the blacklist watcher and the main-thread launch.
const std::vector<std::string> kStartLines = {
    "SkerrySvcWork::StopTarnService : OpenService failed (1060)\n",
    "SkerrySvcWork::DeleteTarnService : OpenService failed (1060)\n",
    "SkerrySvcWork::loadOEMdllInitParameter : ++\n",
    "DeviceMonitor::RegisterPnpStatusNotifyCallback : called\n",
    "DeviceMonitor::InitializeMonitor : called\n",
    "ConditionCheck::startMonitorConfigModemBlacklistRegistryThread : Thread: monitorConfigModemBlacklistRegistryThread create OK\n",
    "SkerrySvcWork::startSkerryServiceWork : Thread: implementMainThread OK\n",
    "SkerrySvcWork::startSkerryServiceWork : --\n",
};

// The main thread's own lines are checked as a separate sequence instead of being appended to
// kStartLines, so the test does not fix their order against the start's last lines.
const std::vector<std::string> kMainThreadLines = {
    "SkerrySvcWork::implementMainThread : ++\n",
    "SkerrySvcWork::startMonitorFwUpdateRegistryThread : Thread: monitorFwUpdateRegistryThread create OK\n",
    "SkerrySvcWork::startMonitorSarRegistryThread : Thread: monitorSarRegistryThread create OK\n",
    "SkerrySvcWork::startMonitorRatSettingRegistryThread : Thread: monitorRatSettingRegistryThread create OK\n",
    "SkerrySvcWork::startmonitorBiosSarReadyThread : Thread: monitorBiosSarReadyThread create OK\n",
};

// The stop's order: power unregistration, then trigger 0 (WORK_CLOSE) to wake the main thread,
// then the two interface events, then power and screen unregistration, and only then are the
// events closed.
const std::vector<std::string> kStopLines = {
    "SkerrySvcWork::stopSkerryServiceWork : ++\n",
    "BatteryPowerSupply::UnRegisterPowerSupplyNotification : ++\n",
    "BatteryPowerSupply::UnRegisterPowerSupplyNotification : --\n",
    "SkerrySvcWork::SetConditionEvent : SetEvent -> (0) WORK_CLOSE_EVENT_TRIGGER\n",
    "SkerrySvcWork::stopSkerryServiceWork : SetEvent -> m_Event_OnMbimInterfaceArrival\n",
    "SkerrySvcWork::stopSkerryServiceWork : SetEvent -> g_Event_MBNInterfaceArrival\n",
    "DeviceMonitor::UnRegisterPowerNotification : called\n",
    "EnumUserLogonSession::UnRegisterScreenNotification : UnRegisterScreenNotification: ++\n",
    "EnumUserLogonSession::UnRegisterScreenNotification : UnRegisterScreenNotification: --\n",
    "SkerrySvcWork::deinitGlobalEvents : ++\n",
    "SkerrySvcWork::deinitGlobalEvents : --\n",
    "SkerrySvcWork::stopSkerryServiceWork : --\n",
};

// Each thread's last line comes before the events are closed.
const std::vector<const char*> kThreadEnds = {
    "SkerrySvcWork::implementMainThread : --\n",
    "Registry::monitorFwUpdateRegistryThread : --\n",
    "Registry::monitorSarRegistryThread : --\n",
    "Registry::monitorRatSettingRegistryThread : --\n",
    "Registry::monitorConfigModemBlacklistRegistryThread : --\n",
};

// TearDown puts the factory flags back because the worker is one object per process that later
// tests reuse, and the factory cases change these flags.
class WorkerLifecycle : public ::testing::Test {
 protected:
  void TearDown() override {
    SkerrySvcWork* worker = SkerrySvcWork::getInstance();
    worker->m_bIsFactoryMode = false;
    worker->m_bIsFactoryUpdate = false;
    worker->m_bNeedBiosSarTrigger = true;
  }

  skerry::test::TempMachineRoot machine_;
  skerry::test::ScaledClock clock_{0.01};
  skerry::test::TraceCapture trace_;
};

// Runs the full start and stop and checks their traces, that every thread the start launched has
// ended, and that the close event is gone.
TEST_F(WorkerLifecycle, StartAndStopKeepTheirOrderAndTheStopEndsEveryThread) {
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->startSkerryServiceWork();
  EXPECT_TRUE(worker->m_bRunning.load());
  expectTraceSequence(trace_, kStartLines);
  expectTraceSequence(trace_, kMainThreadLines);
  // Waiting until the last watcher is blocked on its registry wait makes sure the main thread has
  // started all its watchers before the stop begins.
  EXPECT_TRUE(trace_.waitFor("Registry::monitorRatSettingRegistryThread : WaitForSingleObject, wait registry to be changed...\n"));

  {
    // The stop's bounded joins (5 s documented) get a second of real time: at the fixture's
    // scale they would be 50 ms, which a loaded machine can miss although every thread ends.
    skerry::test::ScaledClock generousJoins{0.2};
    worker->stopSkerryServiceWork();
  }
  EXPECT_FALSE(worker->m_bRunning.load());
  expectTraceSequence(trace_, kStopLines);
  const std::vector<std::string> lines = trace_.lines();
  // An empty result means this thread's last line appears before deinitGlobalEvents begins, so no
  // thread is still using the events when they are closed.
  for (const char* end : kThreadEnds)
    EXPECT_TRUE(skerry::test::missingFromSequence(lines, {end, "SkerrySvcWork::deinitGlobalEvents : ++\n"}).empty())
        << end;
  // No thread is counted as running, and no trace line says "still running".
  EXPECT_EQ(worker_threads::running(), 0);
  for (const std::string& line : lines) EXPECT_EQ(line.find("still running"), std::string::npos) << line;
  // Trigger 0 was signalled by the stop, yet its slot is empty afterwards, because the close came
  // after the signal.
  EXPECT_FALSE(worker->m_ConditionEvents[WORK_CLOSE_EVENT_TRIGGER].exists());
}

// One value written to the FwUpdateOption registry value, with the two flags the start is expected
// to set from it.
struct FactoryCase {
  const wchar_t* option;
  bool factoryMode;
  bool factoryUpdate;
};

class WorkerFactoryOption : public WorkerLifecycle, public ::testing::WithParamInterface<FactoryCase> {};

// The option is compared after lower-casing and must match exactly. Factory_Mode sets only factory
// mode, FACTORY_UPDATE only factory update, and factory_mode_x neither, so a prefix match does not
// count.
TEST_P(WorkerFactoryOption, SetsTheFlagAfterLowerCasingAndWritesFail) {
  const FactoryCase& c = GetParam();
  os::RegistryKey key;
  ASSERT_EQ(os::RegistryKey::create(os::RegRoot::LocalMachine, regkey::kDriver, os::KEY_ALL_ACCESS, key), ERROR_SUCCESS);
  ASSERT_EQ(key.setString(regvalue::kFwUpdateOption, c.option), ERROR_SUCCESS);
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->startSkerryServiceWork();
  EXPECT_EQ(worker->m_bIsFactoryMode.load(), c.factoryMode);
  EXPECT_EQ(worker->m_bIsFactoryUpdate.load(), c.factoryUpdate);
  const bool factory = c.factoryMode || c.factoryUpdate;
  EXPECT_EQ(trace_.contains("SkerrySvcWork::startSkerryServiceWork : Set m_bIsFactoryMode = true.\n"), c.factoryMode);
  EXPECT_EQ(trace_.contains("SkerrySvcWork::startSkerryServiceWork : Set m_bIsFactoryUpdate = true.\n"), c.factoryUpdate);
  worker->stopSkerryServiceWork();
  // With either flag set, the stop writes FAIL to Factory_mode.log under the root's drive_c.
  // Otherwise no such file is created.
  if (factory)
    EXPECT_EQ(skerry::test::readTextFile(machine_.hostPath("drive_c/Factory_mode.log")), "FAIL\n");
  else
    EXPECT_FALSE(std::filesystem::exists(machine_.hostPath("drive_c/Factory_mode.log")));
}

INSTANTIATE_TEST_SUITE_P(Options, WorkerFactoryOption,
                         ::testing::Values(FactoryCase{L"Factory_Mode", true, false},
                                           FactoryCase{L"FACTORY_UPDATE", false, true},
                                           FactoryCase{L"factory_mode_x", false, false}));

// A stop requested before the start leaves the worker not running after the start. The later stop
// still joins everything and clears the request.
TEST_F(WorkerLifecycle, AStopAskedForBeforeTheStartLeavesNothingRunning) {
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->requestStop();
  worker->startSkerryServiceWork();
  EXPECT_FALSE(worker->m_bRunning.load());
  worker->stopSkerryServiceWork();
  EXPECT_EQ(worker_threads::running(), 0);
  EXPECT_FALSE(worker->stopRequested());
  // Every watcher the main thread started ended at once.
  EXPECT_TRUE(trace_.contains("Registry::monitorFwUpdateRegistryThread : --\n"));
}

// A driver delivering packages while the worker stops: the watchers react or end, the stop
// joins them all, and nothing touches the closed events.
TEST_F(WorkerLifecycle, ADeliveryRacingTheStopLeavesNothingRunning) {
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->startSkerryServiceWork();
  ASSERT_TRUE(trace_.waitFor("Registry::monitorFwUpdateRegistryThread : WaitForSingleObject, wait registry to be changed...\n"));
  // Each round writes values that alternate (1 then 2 for the package, 2 then 1 for the SAR
  // config), so every write is a change the watchers can see.
  std::atomic<bool> delivering{true};
  std::thread driver([&] {
    os::RegistryKey wudf, sar;
    os::RegistryKey::create(os::RegRoot::LocalMachine, regkey::kWudf, os::KEY_ALL_ACCESS, wudf);
    os::RegistryKey::create(os::RegRoot::LocalMachine, regkey::kSarConfig, os::KEY_ALL_ACCESS, sar);
    for (DWORD round = 0; delivering.load(); ++round) {
      wudf.setDword(regvalue::kNewFwPackage, round % 2 ? 1 : 2);
      sar.setDword(regvalue::kConfigInst, round % 2 ? 2 : 1);
    }
  });
  // The wait's result is ignored, so the stop begins whether or not the watcher has already logged
  // a package of 1.
  trace_.waitFor("Registry::monitorFwUpdateRegistryThread : dwNewPackage -> 1\n");
  worker->stopSkerryServiceWork();
  // Deliveries stop only after stopSkerryServiceWork returns, so registry writes continue through
  // the whole stop.
  delivering = false;
  driver.join();
  EXPECT_EQ(worker_threads::running(), 0);
  for (const std::string& line : trace_.lines()) EXPECT_EQ(line.find("still running"), std::string::npos) << line;
  // The firmware watcher ends inside the stop and before the events are closed, even while
  // deliveries keep waking it.
  expectTraceSequence(trace_, {"SkerrySvcWork::stopSkerryServiceWork : ++\n", "Registry::monitorFwUpdateRegistryThread : --\n",
                               "SkerrySvcWork::deinitGlobalEvents : ++\n", "SkerrySvcWork::stopSkerryServiceWork : --\n"});
}

// Three rounds on the same object show that the worker can start again after a stop and leaves no
// thread behind each time.
TEST_F(WorkerLifecycle, StartsAndStopsAgainAndAgain) {
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  for (int round = 0; round < 3; ++round) {
    worker->startSkerryServiceWork();
    worker->stopSkerryServiceWork();
    EXPECT_EQ(worker_threads::running(), 0) << round;
  }
}

// The path is cut after its last separator, either backslash or slash, and the library file name
// is appended. A bare name with no separator gets the library name appended to the whole string.
TEST(OemLibraryPath, IsTheLibraryBesideTheExecutable) {
  const std::wstring lib = kImageMatchLibraryFile;
  EXPECT_EQ(imageMatchLibraryPath(L"C:\\Program Files\\Skerry\\bin\\SkerryService"),
            L"C:\\Program Files\\Skerry\\bin\\" + lib);
  EXPECT_EQ(imageMatchLibraryPath(L"/opt/skerry/bin/SkerryService"), L"/opt/skerry/bin/" + lib);
  EXPECT_EQ(imageMatchLibraryPath(L"SkerryService"), L"SkerryService" + lib);
}

}  // namespace
