// The main thread itself, run on a thread of the test with the image-matching round and the
// flash procedure faked: the boot round's start-up rules, the results of a round, a failed
// flash, a resume; and a stop during its long waits.
#include <atomic>
#include <mutex>

#include "tests/support/main_thread_runner.h"
#include "tests/unit/service_decision/decision_fixture.h"

namespace skerry::test {
namespace {

// The boot-failure maximum is 2 and the count starts at 0. The round fake records the record's
// modes on each call and returns roundAnswer. The flash fake counts calls, the battery reports 255
// and the flex thread does nothing.
class MainLoop : public DecisionTest {
 protected:
  void SetUp() override {
    DecisionTest::SetUp();
    setDword(regkey::kService, regvalue::kMaxBootupFailure, 2);
    setDword(regkey::kService, regvalue::kBootupFailure, 0);
  }

  void TearDown() override {
    // A test that stopped the runner early is not stopped twice; one still running is stopped
    // before the base TearDown clears m_bRunning and the events.
    if (runner.running()) stop();
    DecisionTest::TearDown();
  }

  void start() { runner.start(); }

  // Waits until the main thread waits on its triggers (for the n-th time since the capture
  // was cleared).
  void waitUntilWaiting() {
    EXPECT_TRUE(MainThreadRunner::waitUntilWaiting(capture));
  }

  // The capture is cleared before signalling, so the wait that is found is the one after this
  // trigger and not an earlier one.
  void signalAndWaitAgain(int trigger) {
    capture.clear();
    worker->SetConditionEvent(trigger);
    waitUntilWaiting();
  }

  void stop() { runner.stop(); }

  // What each image-matching round saw: the modes of the record.
  std::vector<std::pair<int, int>> roundModes() {
    std::lock_guard<std::mutex> hold(lock);
    return rounds;
  }

  std::mutex lock;
  std::vector<std::pair<int, int>> rounds;
  std::atomic<int> roundAnswer{0};
  std::atomic<int> flashes{0};
  std::atomic<DWORD> flashResult{6};
  // The modes are read from the record at the moment the library would be asked.
  ScopedFake<int()> round{seams::queryOEMdll, [this] {
                            const FwUpdateInfo info = CFileIo::getInstance()->getFwUpdateInfo();
                            std::lock_guard<std::mutex> hold(lock);
                            rounds.emplace_back(info.FwUpdateMode, info.SarAntUpdateMode);
                            return roundAnswer.load();
                          }};
  ScopedFake<DWORD()> flash{seams::HandleModemFlash, [this] {
                              ++flashes;
                              return flashResult.load();
                            }};
  ScopedFake<DWORD()> battery{seams::checkBatteryLevel, [] { return DWORD{255}; }};
  ScopedFake<void()> flex{seams::WWANFlexThread, [] {}};
  TraceCapture capture;
  MainThreadRunner runner;
};

// With flag 1 and a round answer of 1, the boot round asks with (1, 2), flashes once and leaves
// the eSIM restriction check pending.
TEST_F(MainLoop, BootRoundWithANewPackageFlashesAndWaits) {
  setFwFlag(1);
  roundAnswer = 1;
  start();
  waitUntilWaiting();
  EXPECT_EQ(flashes.load(), 1);
  ASSERT_FALSE(roundModes().empty());
  EXPECT_EQ(roundModes().front(), (std::pair{1, 2}));
  EXPECT_TRUE(g_bEsimRestrictionCheckPending.load());
  stop();
  expectTraceSequence(capture, {"SkerrySvcWork::implementMainThread : --\n"});
}

// Without an interface, the boot round waits out the 50000 ms timeout, finds no recovery and no
// case, and raises the boot-failure count from 0 to 1.
TEST_F(MainLoop, BootRoundWithoutInterfaceWaitsTheLongTimeOutAndGoesOn) {
  start();
  waitUntilWaiting();
  stop();
  expectTraceSequence(
      capture, {"SkerrySvcWork::implementMainThread : ++\n",
                "SkerrySvcWork::WaitMbimStatusAtServiceStart : Waiting MBIM arrival in 50000(ms)...bBootup: 1\n",
                "SkerrySvcWork::WaitMbimStatusAtServiceStart : Waiting MBIM arrival TIMEOUT or other FAILURE\n",
                "SkerrySvcWork::BootupFailureCheck : No need to do FW recovery.\n",
                "SkerrySvcWork::ConditionTriggerUpdate : No case matched.\n",
                "SkerrySvcWork::implementMainThread : --\n"});
  // Only the switch check asked the library: both modes 2.
  EXPECT_EQ(roundModes(), (std::vector<std::pair<int, int>>{{2, 2}}));
  EXPECT_EQ(readDword(regkey::kService, regvalue::kBootupFailure), 1u);
}

// With the interface connected, the wait ends at its arrival and event 3 is reset. The RAT check
// then finds no valid setting.
TEST_F(MainLoop, BootRoundWithTheInterfaceWaitsForRegistration) {
  bInterfaceConnected = 1;
  start();
  waitUntilWaiting();
  stop();
  expectTraceSequence(capture, {"WaitForMbimInterfaceArrival : End waiting MBIM interface...MbimInterfaceConnected.\n",
                                "SkerrySvcWork::resetConditionEvent : ResetEvent: (3) MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER\n",
                                "SkerrySvcWork::CheckRatConfigurationProcess : registry is invalid or 0xff, service will do nothing for RAT setting\n"});
}

struct FlagRow {
  DWORD fw, fwExt, sar;
  bool mbim;
  std::pair<int, int> firstRound;
};

void PrintTo(const FlagRow& r, std::ostream* os) {
  *os << "fw " << r.fw << " ext " << r.fwExt << " sar " << r.sar << (r.mbim ? " mbim" : "");
}

class StartUpFlags : public MainLoop, public testing::WithParamInterface<FlagRow> {};

// The first round asks the library with the modes the flags give; 0, 4, 5, 7 ask nothing and
// the switch check follows with (2, 2).
TEST_P(StartUpFlags, GiveTheFirstRoundsModes) {
  const FlagRow row = GetParam();
  setFwFlag(row.fw);
  setFwExtFlag(row.fwExt);
  setSarFlag(row.sar);
  bInterfaceConnected = row.mbim ? 1 : 0;
  start();
  waitUntilWaiting();
  stop();
  ASSERT_FALSE(roundModes().empty());
  EXPECT_EQ(roundModes().front(), row.firstRound);
  // An extension flag of 1 is consumed: start-up sets it back to 0.
  if (row.fwExt == 1) EXPECT_EQ(readDword(regkey::kWudf, regvalue::kNewFwPackageExt), 0u);
}

// Flags 1, 2, 3 and 6 give (1, 2); 0, 4, 5 and 7 give (2, 2); extension 1 gives (1, 2) even with
// flag 5. SAR 1 gives (2, 1); SAR 6 without an interface gives (3, 1); flag 3 with SAR 2 and no
// interface gives (1, 1).
INSTANTIATE_TEST_SUITE_P(
    Flags, StartUpFlags,
    testing::Values(FlagRow{0, 0, 0, true, {2, 2}}, FlagRow{1, 0, 0, true, {1, 2}}, FlagRow{2, 0, 0, true, {1, 2}},
                    FlagRow{3, 0, 0, true, {1, 2}}, FlagRow{4, 0, 0, true, {2, 2}}, FlagRow{5, 0, 0, true, {2, 2}},
                    FlagRow{6, 0, 0, true, {1, 2}}, FlagRow{7, 0, 0, true, {2, 2}}, FlagRow{0, 1, 0, true, {1, 2}},
                    FlagRow{5, 1, 0, true, {1, 2}}, FlagRow{0, 0, 1, true, {2, 1}}, FlagRow{0, 0, 6, false, {3, 1}},
                    FlagRow{0, 0, 7, true, {2, 2}}, FlagRow{3, 0, 2, false, {1, 1}}));

class RoundResults : public MainLoop, public testing::WithParamInterface<int> {};

// A trigger's decision goes through the round: only 1 flashes; 2 empties the prepared data.
TEST_P(RoundResults, DecideAfterATrigger) {
  start();
  waitUntilWaiting();
  roundAnswer = GetParam();
  // The answer is set before the trigger, so only the triggered round uses it.
  signalAndWaitAgain(SIM_REMOVE_EVENT_TRIGGER);
  EXPECT_EQ(flashes.load(), GetParam() == 1 ? 1 : 0);
  stop();
  if (GetParam() == 2) {
    const auto lines = capture.lines();
    EXPECT_TRUE(containsLine(lines, "CFileIo::CleanFlashDataFolder : Clean FlashData folder.\n") ||
                containsLine(lines, "CFileIo::CleanFlashDataFolder : There is no FlashData folder.\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(Results, RoundResults, testing::Values(0, 1, 2, 3, 4));

// A failed boot flash is rolled back in the same round: the rounds see (1, 2) then (4, 4), with
// two flashes. A later FW_UPGRADE round flashes a third time without another rollback, and the
// count stays 1.
TEST_F(MainLoop, AFailedFlashIsRolledBackOnceWithoutATrigger) {
  setFwFlag(1);
  setDword(regkey::kService, regvalue::kRollbackFeatureEnable, 1);
  setDword(regkey::kService, regvalue::kRollbackTimes, 0);
  roundAnswer = 1;
  flashResult = 8;
  start();
  waitUntilWaiting();
  EXPECT_EQ(flashes.load(), 2);
  EXPECT_EQ(roundModes(), (std::vector<std::pair<int, int>>{{1, 2}, {4, 4}}));
  // A later failed update of the same run is not rolled back.
  signalAndWaitAgain(FW_UPGRADE_EVENT_TRIGGER);
  EXPECT_EQ(flashes.load(), 3);
  EXPECT_EQ(roundModes().size(), 3u);
  stop();
  EXPECT_EQ(readDword(regkey::kService, regvalue::kRollbackTimes), 1u);
}

// A count of 2 already at the maximum of 2 sends recovery (3, 3) in the first round.
TEST_F(MainLoop, BootFailuresCountUpThenAskForRecovery) {
  setDword(regkey::kService, regvalue::kBootupFailure, 2);
  start();
  waitUntilWaiting();
  stop();
  // GetWwanSvcState gives "running" when the service cannot be asked.
  ASSERT_FALSE(roundModes().empty());
  EXPECT_EQ(roundModes().front(), (std::pair{3, 3}));
  expectTraceSequence(capture, {"SkerrySvcWork::BootupFailureCheck : BootUpFailStatus reach max fail time...\n",
                                "SkerrySvcWork::BootupFailureCheck : Send FwRecovery to query OEM dll.\n",
                                "SkerrySvcWork::implementMainThread : FwUpdateMode: 3\n"});
}

// A disabled driver (problem code 22) skips recovery at a count of 2, resets the count to 0, and
// leaves only the switch round (2, 2).
TEST_F(MainLoop, ADisabledDriverNeverLeadsToRecoveryAndResetsTheCounter) {
  setDword(regkey::kService, regvalue::kBootupFailure, 2);
  addNetAdapter(true, os::CM_PROB_DISABLED);
  start();
  waitUntilWaiting();
  stop();
  EXPECT_EQ(readDword(regkey::kService, regvalue::kBootupFailure), 0u);
  EXPECT_EQ(roundModes(), (std::vector<std::pair<int, int>>{{2, 2}}));
  expectTraceSequence(capture, {"SkerrySvcWork::CheckNetAdapterDriverDisabled : dwProblemCode: 22\n",
                                "SkerrySvcWork::CheckNetAdapterDriverDisabled : NetAdapter Driver is disabled, skip reocver flashing.\n",
                                "SkerrySvcWork::BootupFailureCheck : No need to do FW recovery.\n"});
}

// Case A is the adapter with no interface. Removing the modem-class device interface and setting
// the enum count to 1 gives case B.
TEST_F(MainLoop, ConditionTriggerUpdateCaseAAndCaseB) {
  addNetAdapter(true);
  {
    start();
    waitUntilWaiting();
    stop();
    expectTraceSequence(capture, {"SkerrySvcWork::ConditionTriggerUpdate : case: Netadapter available but no MBIM interface connected.\n",
                                  "SkerrySvcWork::ConditionTriggerUpdate : -- with 0\n"});
  }
  capture.clear();
  ASSERT_EQ(os::removeDeviceInterface(
                L"\\\\?\\PCI#VEN_14C3&DEV_4D75&SUBSYS_4D7514C3#4&1#{c471d7f9-a744-45e8-b376-f9a01093009f}", false),
            ERROR_SUCCESS);
  setDword(regkey::kNetAdapterEnumB, regvalue::kCount, 1);
  // Set again before the second start, as SetUp does for the first.
  worker->m_bRunning = true;
  start();
  waitUntilWaiting();
  stop();
  expectTraceSequence(capture, {"SkerrySvcWork::ConditionTriggerUpdate : case: Netadapter NOT available but registry enum count is 1.\n",
                                "SkerrySvcWork::ConditionTriggerUpdate : -- with 0\n"});
}

// A resume runs start-up again with bBootup 0, giving a second library round.
TEST_F(MainLoop, AResumeRunsTheWholeStartUpDecisionAgain) {
  setFwFlag(0);
  start();
  waitUntilWaiting();
  signalAndWaitAgain(SYSTEM_RESUME_SUSPEND_EVENT_TRIGGER);
  stop();
  expectTraceSequence(capture, {"SkerrySvcWork::WaitMbimStatusAtServiceStart : Waiting MBIM arrival in 50000(ms)...bBootup: 0\n",
                                "SkerrySvcWork::ConditionTriggerUpdate : No case matched.\n"});
  EXPECT_EQ(roundModes().size(), 2u);
}

// A resume while suspended goes straight to the condition wait, so there is no second round.
TEST_F(MainLoop, ASuspendedResumeRoundGoesStraightToTheWait) {
  start();
  waitUntilWaiting();
  capture.clear();
  DeviceMonitor::m_DevicePowerStatus = DEVICE_SUSPENDED;
  worker->SetConditionEvent(SYSTEM_RESUME_SUSPEND_EVENT_TRIGGER);
  waitUntilWaiting();
  stop();
  expectTraceSequence(capture, {"SkerrySvcWork::implementMainThread : m_DevicePowerStatus is DEVICE_SUSPENDED, goto CONDITION_CHECK\n"});
  EXPECT_EQ(roundModes().size(), 1u);
}

}  // namespace
}  // namespace skerry::test
