// Rounds of the main thread while everything around it fires at once: the package watchers
// (the drivers' flags written over and over), the event sink (the simulated modem's SIM taken
// out and put back, its registration lost and found), the BIOS SAR and CXP triggers. Run under
// ThreadSanitizer too (label "threads"): no report, and the stop ends the thread in its bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/condition_trigger.h"
#include "service/registry/registry_keys.h"
#include "tests/support/trace_sequence.h"
#include "tests/unit/service_loop/loop_fixture.h"

namespace skerry::test {
namespace {

constexpr int kBursts = 12;

INSTALLED_TEST(LoopUnderLoad, LoopInInstall, RoundsWhileWatchersAndTheSinkFire) {
  startModem();
  layFwPackage();
  laySarPackage();
  scriptLibrary(true);
  startMainThread();
  waitForWait(1);

  std::atomic<bool> done{false};
  std::thread registryWriter([&] {
    for (DWORD i = 0; !done.load(); ++i) {
      setRegistryDword(regkey::kWudf, regvalue::kNewFwPackage, i % 2 == 0 ? 1 : 0);
      setRegistryDword(regkey::kSarConfig, regvalue::kConfigInst, i % 3 == 0 ? 1 : 0);
      if (i % 4 == 0) setRegistryDword(regkey::kWudf, regvalue::kNewFwPackageExt, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
  });
  for (int burst = 0; burst < kBursts; ++burst) {
    // Each changes the state, so each sends its indication.
    EXPECT_TRUE(modem().setSimInserted(burst % 2 != 0));
    EXPECT_TRUE(modem().setRegisterState(burst % 2 == 0 ? mbim::RegisterState::Searching : mbim::RegisterState::Home));
    if (burst % 4 == 1) worker->SetConditionEvent(BIN_READY_TRIGGER);
    if (burst % 5 == 2) worker->SetConditionEvent(CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER);
    if (burst % 6 == 3) worker->SetConditionEvent(BATTERY_PLUGIN_EVENT_TRIGGER);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  done = true;
  registryWriter.join();
  static_assert(kBursts % 2 == 0, "the last burst puts the SIM back and registers");

  EXPECT_TRUE(stopMainThread());
  EXPECT_EQ(threadsLeft(), 0);
  EXPECT_GE(libraryModes().size(), 2u);
  EXPECT_FALSE(flashes().empty());
  // Each round loaded the library and freed it again.
  const auto seen = calls();
  int loaded = 0;
  for (const LibraryCall& call : seen) {
    if (call.name == "load") ++loaded;
    if (call.name == "unload") --loaded;
    EXPECT_GE(loaded, 0);
    EXPECT_LE(loaded, 1);
  }
  EXPECT_EQ(loaded, 0);
  // The load did reach the watchers and the sink meanwhile.
  const auto lines = capture.lines();
  EXPECT_TRUE(containsLine(lines, "Registry::monitorFwUpdateRegistryThread : dwNewPackage -> 1\n"));
  EXPECT_TRUE(containsLine(lines, "Registry::monitorSarRegistryThread : dwNewSarPackage -> 1\n"));
  EXPECT_TRUE(containsLine(lines, "GetReadyState :    SIM card state -> SIM NOT INSERTED\n"));
  EXPECT_TRUE(containsLine(lines, "CMbnSinks::OnRegisterStateChange :    Register state -> Searching\n"));
}

}  // namespace
}  // namespace skerry::test
