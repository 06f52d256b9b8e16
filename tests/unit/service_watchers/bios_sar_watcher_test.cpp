// The BIOS SAR watcher: "BiosSarState" 7 then 1, 3, a ready state without the trigger, and
// "IsBiosSarEnable" 0.
#include <gtest/gtest.h>

#include "os/thread.h"
#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "tests/unit/service_watchers/watcher_fixture.h"

namespace skerry::test {
namespace {

// The watcher traces this when it leaves without signalling the trigger. The tests pair it with
// m_bNeedBiosSarTrigger being cleared.
constexpr char kEnd[] = "Registry::monitorBiosSarReadyThread : --\n";

class BiosSarWatcher : public WatcherTest {
 protected:
  // Runs the watcher to its end on this thread.
  void run() { Registry::monitorBiosSarReadyThread(); }
};

// The publisher thread waits until the watcher has traced the state 7 it read, then writes 1. This
// forces the watcher to poll again before it sees the ready state. run() blocks the test thread
// until the watcher returns.
TEST_F(BiosSarWatcher, NotReadyThenReadySignalsBinReady) {
  setDword(regkey::kDriver, regvalue::kIsBiosSarEnable, 1);
  setDword(regkey::kWirelessCcd, regvalue::kBiosSarState, 7);
  os::Thread publisher;
  ASSERT_EQ(os::Thread::start([this] {
              trace_.waitFor("Registry::QueryRegistryWccdStatus : Registry name: BiosSarState : 7\n");
              setDword(regkey::kWirelessCcd, regvalue::kBiosSarState, 1);
            }, publisher), ERROR_SUCCESS);
  run();
  publisher.join(60000);
  EXPECT_TRUE(trace_.contains("Registry::monitorBiosSarReadyThread : BIOS SAR binary status: Ready.\n"));
  EXPECT_TRUE(trace_.contains("Registry::monitorBiosSarReadyThread : Trigger BIOS SAR ready event.\n"));
  EXPECT_TRUE(triggered(BIN_READY_TRIGGER, "BIN_READY_TRIGGER"));
  EXPECT_FALSE(trace_.contains(kEnd));
  // On the signalling path, the need for the trigger stays set.
  EXPECT_TRUE(SkerrySvcWork::getInstance()->m_bNeedBiosSarTrigger.load());
}

struct EndCase {
  DWORD enabled;
  DWORD state;
  bool withTrigger;
  const char* line;
};

class BiosSarWatcherEnds : public BiosSarWatcher, public ::testing::WithParamInterface<EndCase> {};

TEST_P(BiosSarWatcherEnds, ClearsTheNeedForTheTrigger) {
  const EndCase& c = GetParam();
  setDword(regkey::kDriver, regvalue::kIsBiosSarEnable, c.enabled);
  setDword(regkey::kWirelessCcd, regvalue::kBiosSarState, c.state);
  if (!c.withTrigger) SkerrySvcWork::getInstance()->deinitGlobalEvents();
  run();
  EXPECT_TRUE(trace_.contains(c.line)) << c.line;
  EXPECT_TRUE(trace_.contains(kEnd));
  EXPECT_FALSE(SkerrySvcWork::getInstance()->m_bNeedBiosSarTrigger.load());
}

// The cases are: state 3 ends with error code 3; IsBiosSarEnable 0 ends as unsupported; and a
// ready state after deinitGlobalEvents traces the ready line but still ends with kEnd.
INSTANTIATE_TEST_SUITE_P(
    Cases, BiosSarWatcherEnds,
    ::testing::Values(
        EndCase{1, 3, true, "Registry::monitorBiosSarReadyThread : Exit BIOS SAR trigger event. ERROR code: 3\n"},
        EndCase{0, 1, true, "Registry::monitorBiosSarReadyThread : Not support BIOS SAR update.\n"},
        EndCase{1, 1, false, "Registry::monitorBiosSarReadyThread : BIOS SAR binary status: Ready.\n"}));

// State 0 never becomes ready, so run() returns only when the watcher stops polling by itself. It
// then clears the need for the trigger.
TEST_F(BiosSarWatcher, GivesUpAfterThirtySixPolls) {
  setDword(regkey::kDriver, regvalue::kIsBiosSarEnable, 1);
  setDword(regkey::kWirelessCcd, regvalue::kBiosSarState, 0);
  run();
  EXPECT_TRUE(trace_.contains(kEnd));
  EXPECT_FALSE(SkerrySvcWork::getInstance()->m_bNeedBiosSarTrigger.load());
}

}  // namespace
}  // namespace skerry::test
