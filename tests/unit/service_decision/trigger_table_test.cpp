// One wait of the main thread on its triggers: for each trigger the result, the modes it hands
// back, the triggers it resets and its trace; and what a suspended modem swallows.
#include <optional>

#include "common/text_conversion.h"

#include "tests/unit/service_decision/decision_fixture.h"

namespace skerry::test {
namespace {

// A row fixes the registry flags and interface state before one wait, and the result and fw/sar
// modes the wait must give; since fw and sar start at 0, an expected -1 means the wait wrote -1
// itself.
struct TriggerRow {
  const char* name;
  int trigger;
  // Written through setFwFlag, setFwExtFlag and setSarFlag before any trigger is signalled, so the
  // handling reads them once the wait returns.
  DWORD fwFlag, fwExtFlag, sarFlag;
  bool mbimConnected;
  int result, fwMode, sarMode;
  std::vector<int> alsoSignalled;  // higher triggers the handling resets (must be consumed)
  const char* trace;               // a line the handling traces; null for none
};

// Lets gtest name a failing row by its name rather than printing the struct's raw bytes.
void PrintTo(const TriggerRow& row, std::ostream* os) { *os << row.name; }

class TriggerTable : public DecisionTest, public testing::WithParamInterface<TriggerRow> {};

// Signals the extra triggers before the row's own one, so the header line must still name
// row.trigger, and each extra event must come back reset.
TEST_P(TriggerTable, ResultModesResetsAndTrace) {
  const TriggerRow& row = GetParam();
  setFwFlag(row.fwFlag);
  setFwExtFlag(row.fwExtFlag);
  setSarFlag(row.sarFlag);
  bInterfaceConnected = row.mbimConnected ? 1 : 0;
  // Started before anything is signalled so the whole handling, from the EventTrigger header on,
  // is caught.
  TraceCapture capture;
  for (int other : row.alsoSignalled) worker->SetConditionEvent(other);
  worker->SetConditionEvent(row.trigger);

  int fw = 0, sar = 0;
  EXPECT_EQ(worker->waitFwUpdateConditionCheck(fw, sar), row.result);
  EXPECT_EQ(fw, row.fwMode);
  EXPECT_EQ(sar, row.sarMode);
  // A reset event answers a zero wait with WAIT_TIMEOUT; one still set would give WAIT_OBJECT_0.
  const auto events = worker->conditionEvents();
  for (int other : row.alsoSignalled)
    EXPECT_EQ(events[other].wait(0), static_cast<DWORD>(WAIT_TIMEOUT)) << "trigger " << other << " not reset";
  // For the close row the expected lines are the header "EventTrigger (0): " plus the wide trigger
  // name converted to UTF-8, no row trace, then "-- 3".
  std::vector<std::string> expected = {
      "SkerrySvcWork::waitFwUpdateConditionCheck : ============ EventTrigger (" + std::to_string(row.trigger) +
          "): " + text::wideToUtf8(conditionTriggerName(row.trigger)) + " ============\n"};
  if (row.trace) expected.push_back(row.trace);
  expected.push_back("SkerrySvcWork::waitFwUpdateConditionCheck : -- " + std::to_string(row.result) + "\n");
  expectTraceSequence(capture, expected);
}

// Shared by the two rows where a SAR request meets an interface that is not connected; both expect
// fw mode 3.
constexpr const char* kFwRecoveryLine =
    "SkerrySvcWork::waitFwUpdateConditionCheck :  Due to MBIM interface not available, Set FwUpdateMode::FwRecovery\n";

// The name lambda turns each row's name into its test name, so names must stay unique and valid as
// identifiers; for example trigger 2 gives fw mode 2 with the interface up, but fw mode 3 and
// kFwRecoveryLine without it.
INSTANTIATE_TEST_SUITE_P(
    Rows, TriggerTable,
    testing::Values(
        TriggerRow{"close", 0, 0, 0, 0, false, 3, -1, -1, {}, nullptr},
        TriggerRow{"fwPackageAlone", 1, 0, 0, 0, false, 1, 1, 2, {}, nullptr},
        TriggerRow{"fwPackageWithSar", 1, 0, 0, 1, false, 1, 1, 1, {2},
                   "SkerrySvcWork::waitFwUpdateConditionCheck :  Get dwNewSarPackage: 1, Set SarAntUpdateMode::SarAntUpdate\n"},
        TriggerRow{"sarPackageModemUp", 2, 0, 0, 0, true, 1, 2, 1, {}, nullptr},
        TriggerRow{"sarPackageNoModem", 2, 0, 0, 0, false, 1, 3, 1, {}, kFwRecoveryLine},
        TriggerRow{"sarPackageWithExtFw", 2, 0, 1, 0, false, 1, 1, 1, {},
                   "SkerrySvcWork::waitFwUpdateConditionCheck : NewFwPackageExt is 1, set to 0\n"},
        TriggerRow{"mbimArrivalFlag6", 3, 6, 0, 0, false, 1, 1, 2, {4, 6, 10, 11, 14},
                   "SkerrySvcWork::CheckUpdateRegistryValue :  Get dwNewFwPackage: 6, Set FwUpdateMode::FwUpdate\n"},
        TriggerRow{"simRemove", 5, 0, 0, 0, false, 1, 2, 2, {}, nullptr},
        TriggerRow{"recovery", 7, 0, 0, 0, false, 1, 3, 3, {}, nullptr},
        TriggerRow{"rollback", 8, 0, 0, 0, false, 1, 4, 4, {}, nullptr},
        TriggerRow{"batteryPluginFlag6", 9, 6, 0, 0, true, 1, 1, 2, {}, nullptr},
        TriggerRow{"batteryPluginNothing", 9, 0, 0, 0, true, 1, 2, 2, {}, nullptr},
        TriggerRow{"userLogonSarNoModem", 12, 0, 0, 1, false, 1, 3, 1, {}, kFwRecoveryLine},
        TriggerRow{"resume", 13, 0, 0, 0, false, 4, -1, -1, {}, nullptr},
        TriggerRow{"modemAskedReset", 14, 1, 0, 1, false, 1, -1, -1, {}, nullptr},
        TriggerRow{"suspend", 15, 0, 0, 0, false, 2, -1, -1, {}, nullptr},
        TriggerRow{"biosSarReady", 17, 1, 0, 1, false, 1, -1, -1, {},
                   "SkerrySvcWork::waitFwUpdateConditionCheck : Trigger BiosSar event,Set m_bNeedBiosSarTrigger to false \n"},
        TriggerRow{"simInsert", 4, 0, 0, 2, false, 1, 2, 1, {6, 10, 11, 14}, nullptr},
        TriggerRow{"registered", 6, 3, 0, 0, false, 1, 1, 2, {10, 11, 14}, nullptr},
        TriggerRow{"nvmSynced", 10, 0, 0, 0, false, 1, 2, 2, {11, 14}, nullptr},
        TriggerRow{"homeProvider", 11, 0, 0, 0, false, 1, 2, 2, {14}, nullptr},
        TriggerRow{"rebootLimitReleased", 16, 0, 0, 0, false, 1, 2, 2, {}, nullptr}),
    [](const testing::TestParamInfo<TriggerRow>& info) { return std::string(info.param.name); });

// The main flag is 0 and the extended flag 1, so the fw mode becomes 1, sar keeps its 2, and the
// extended value is written back as 0.
TEST_F(DecisionTest, ExtendedFlagIsPutBackToZero) {
  setFwExtFlag(1);
  setFwFlag(0);
  int fw = 2, sar = 2;
  worker->CheckUpdateRegistryValue(fw, sar);
  EXPECT_EQ(fw, 1);
  EXPECT_EQ(sar, 2);
  EXPECT_EQ(readDword(regkey::kWudf, regvalue::kNewFwPackageExt), 0u);
}

// Besides result 1, the record's BiosSarUpdate becomes 1 and m_bNeedBiosSarTrigger is cleared.
TEST_F(DecisionTest, BiosSarReadySetsTheRecordAndClearsTheWish) {
  worker->SetConditionEvent(BIN_READY_TRIGGER);
  int fw = 0, sar = 0;
  EXPECT_EQ(worker->waitFwUpdateConditionCheck(fw, sar), 1);
  EXPECT_EQ(record().BiosSarUpdate, 1);
  EXPECT_FALSE(worker->m_bNeedBiosSarTrigger.load());
}

// Only the global eSIM pending flag is checked; the wait's result and modes are ignored here.
TEST_F(DecisionTest, SimChangesAskForTheEsimCheck) {
  worker->SetConditionEvent(SIM_REMOVE_EVENT_TRIGGER);
  int fw = 0, sar = 0;
  worker->waitFwUpdateConditionCheck(fw, sar);
  EXPECT_TRUE(g_bEsimRestrictionCheckPending.load());
}

// While suspended, every trigger but 0, 13, 15 and 17 is swallowed: result 2 after its reset.
class SuspendedTriggers : public DecisionTest, public testing::WithParamInterface<std::pair<int, int>> {};

// Both flags are 1, so a swallowed package trigger can be told apart by its trace line; the
// suspend trigger returns 2 without that line.
TEST_P(SuspendedTriggers, AreSwallowedOrHandled) {
  const auto [trigger, result] = GetParam();
  setFwFlag(1);
  setSarFlag(1);
  DeviceMonitor::m_DevicePowerStatus = DEVICE_SUSPENDED;
  TraceCapture capture;
  worker->SetConditionEvent(trigger);
  int fw = 0, sar = 0;
  EXPECT_EQ(worker->waitFwUpdateConditionCheck(fw, sar), result);
  settle(capture);
  const bool swallowed = containsLine(
      capture.lines(), "SkerrySvcWork::waitFwUpdateConditionCheck :  Device is in SUSPENDED status, NOT_TO_QUERY_OEM_DLL\n");
  EXPECT_EQ(swallowed, result == 2 && trigger != SYSTEM_SUSPEND_EVENT_TRIGGER);
  // A swallowed package trigger keeps the package wanted: the flags are not touched.
  EXPECT_EQ(readDword(regkey::kWudf, regvalue::kNewFwPackage), 1u);
}

// Close gives 3, resume 4, trigger 17 gives 1, and every other trigger is swallowed with 2.
INSTANTIATE_TEST_SUITE_P(Rows, SuspendedTriggers,
                         testing::Values(std::pair{0, 3}, std::pair{1, 2}, std::pair{2, 2}, std::pair{3, 2},
                                         std::pair{4, 2}, std::pair{5, 2}, std::pair{6, 2}, std::pair{7, 2},
                                         std::pair{8, 2}, std::pair{9, 2}, std::pair{10, 2}, std::pair{11, 2},
                                         std::pair{12, 2}, std::pair{13, 4}, std::pair{14, 2}, std::pair{15, 2},
                                         std::pair{16, 2}, std::pair{17, 1}));

// Every trigger is set first, so after resetAllConditionTriggers only close and bin-ready still
// answer a zero wait with WAIT_OBJECT_0.
TEST_F(DecisionTest, ResumeResetsEveryTriggerButCloseAndBiosSar) {
  for (int t = 0; t < CONDITIONAL_EVENT_TRIGGER_MAX; ++t) worker->SetConditionEvent(t);
  worker->resetAllConditionTriggers();
  const auto events = worker->conditionEvents();
  for (int t = 0; t < CONDITIONAL_EVENT_TRIGGER_MAX; ++t) {
    const bool kept = t == WORK_CLOSE_EVENT_TRIGGER || t == BIN_READY_TRIGGER;
    EXPECT_EQ(events[t].wait(0), kept ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT)) << "trigger " << t;
  }
}

// With empty handles the wait fails; once m_bRunning is false the result is 3, and the header
// reads UNKNOWN because no trigger index exists.
TEST_F(DecisionTest, AFailedWaitEndsTheThreadOnceStopped) {
  worker->deinitGlobalEvents();  // empty handles: the wait fails
  worker->m_bRunning = false;
  TraceCapture capture;
  int fw = 0, sar = 0;
  EXPECT_EQ(worker->waitFwUpdateConditionCheck(fw, sar), 3);
  expectTraceSequence(capture, {"SkerrySvcWork::waitFwUpdateConditionCheck : ============ EventTrigger: UNKNOWN ============\n",
                                "SkerrySvcWork::waitFwUpdateConditionCheck : -- 3\n"});
}

// m_bRunning is left as the fixture set it, and there the failed wait returns 2.
TEST_F(DecisionTest, AFailedWaitWhileRunningPausesAndWaitsAgain) {
  worker->deinitGlobalEvents();
  int fw = 0, sar = 0;
  EXPECT_EQ(worker->waitFwUpdateConditionCheck(fw, sar), 2);
}

}  // namespace
}  // namespace skerry::test
