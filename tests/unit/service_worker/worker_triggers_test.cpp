/*
 * Covers the worker's table of condition events. The tests set and reset each of the 18 triggers
 * and check the exact trace lines, the behaviour before initGlobalEvents and after
 * deinitGlobalEvents, and waitAny over conditionEvents. That wait consumes one auto-reset signal
 * and reports the lowest index first. The helpers build the expected lines from an index and
 * kNames. The tests also check the subset that resetWaitTriggers clears, the refusal of
 * out-of-range indexes, and that a second init keeps existing events. All tests share the one
 * worker object, and the fixture closes its events after each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/condition_trigger.h"
#include "os/event.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/machine_root.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_worker/trace_lines.h"

namespace {

using skerry::test::expectTraceLines;
using skerry::test::TraceCapture;

// For example, setLine(2, "SAR_UPGRADE_EVENT_TRIGGER") gives "SkerrySvcWork::SetConditionEvent :
// SetEvent -> (2) SAR_UPGRADE_EVENT_TRIGGER\n".
std::string setLine(int index, const char* name) {
  return "SkerrySvcWork::SetConditionEvent : SetEvent -> (" + std::to_string(index) + ") " + name +
         "\n";
}
// The failure line has no arrow and no name, only the index and "error, event is NULL".
std::string setNullLine(int index) {
  return "SkerrySvcWork::SetConditionEvent : SetEvent (" + std::to_string(index) +
         ") error, event is NULL\n";
}
std::string resetLine(int index, const char* name) {
  return "SkerrySvcWork::resetConditionEvent : ResetEvent: (" + std::to_string(index) + ") " +
         name + "\n";
}
std::string resetNullLine(int index) {
  return "SkerrySvcWork::resetConditionEvent : ResetEvent (" + std::to_string(index) +
         ") error, event is NULL\n";
}

// Position i must hold the name the worker traces for trigger i, as in the stop's "(0)
// WORK_CLOSE_EVENT_TRIGGER".
constexpr const char* kNames[CONDITIONAL_EVENT_TRIGGER_MAX] = {
    "WORK_CLOSE_EVENT_TRIGGER",
    "FW_UPGRADE_EVENT_TRIGGER",
    "SAR_UPGRADE_EVENT_TRIGGER",
    "MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER",
    "SIM_INSERT_EVENT_TRIGGER",
    "SIM_REMOVE_EVENT_TRIGGER",
    "NETWORK_REGIST_EVENT_TRIGGER",
    "FW_RECOVERY_EVENT_TRIGGER",
    "FW_ROLLBACK_EVENT_TRIGGER",
    "BATTERY_PLUGIN_EVENT_TRIGGER",
    "NVM_SYNC_FINISH_EVENT_TRIGGER",
    "HOME_PROVIDER_AVAILABLE_EVENT_TRIGGER",
    "USER_LOGON_EVENT_TRIGGER",
    "SYSTEM_RESUME_SUSPEND_EVENT_TRIGGER",
    "CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER",
    "SYSTEM_SUSPEND_EVENT_TRIGGER",
    "FLASH_LIMIT_REBOOT_COUNT_RELEASE_TRIGGER",
    "BIN_READY_TRIGGER",
};

// Each test starts from a worker whose events are in the state it needs; gtest may run all
// tests of this program in one process, so the fixture closes the events again.
class WorkerTriggers : public testing::Test {
 protected:
  // Also runs for tests that never called initGlobalEvents, so deinit on already closed events has
  // to be harmless.
  void TearDown() override { worker->deinitGlobalEvents(); }

  skerry::test::TempMachineRoot machine;
  // Members are initialised in declaration order, so the machine root exists before getInstance
  // can first construct the worker.
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
};

TEST_F(WorkerTriggers, SetBeforeInitTracesEventIsNullAndSignalsNothing) {
  TraceCapture capture;
  EXPECT_FALSE(worker->SetConditionEvent(WORK_CLOSE_EVENT_TRIGGER));
  EXPECT_FALSE(worker->resetConditionEvent(WORK_CLOSE_EVENT_TRIGGER));
  // Both calls fail on index 0 and each traces its event-NULL line.
  expectTraceLines(capture, {setNullLine(0), resetNullLine(0)});

  // Creating the events afterwards finds trigger 0 non-signalled.
  worker->initGlobalEvents();
  auto events = worker->conditionEvents();
  // A zero timeout returning WAIT_TIMEOUT means no event is signalled, so the failed set before
  // init left nothing behind.
  EXPECT_EQ(os::waitAny(events, 0), WAIT_TIMEOUT);
}

class EachTrigger : public WorkerTriggers, public testing::WithParamInterface<int> {};

TEST_P(EachTrigger, SetTracesItsNameAndWakesAWaitOnAll18) {
  const int index = GetParam();
  worker->initGlobalEvents();
  auto events = worker->conditionEvents();
  TraceCapture capture;
  EXPECT_TRUE(worker->SetConditionEvent(index));
  expectTraceLines(capture, {setLine(index, kNames[index])});
  // waitAny returns WAIT_OBJECT_0 plus the index of the signalled event, so set(7) gives
  // WAIT_OBJECT_0 + 7.
  EXPECT_EQ(os::waitAny(events, 0), WAIT_OBJECT_0 + static_cast<DWORD>(index));
  // Auto-reset: the wait consumed it.
  EXPECT_EQ(os::waitAny(events, 0), WAIT_TIMEOUT);
}

TEST_P(EachTrigger, ResetTracesItsNameAndClearsASignal) {
  const int index = GetParam();
  worker->initGlobalEvents();
  worker->SetConditionEvent(index);
  TraceCapture capture;
  EXPECT_TRUE(worker->resetConditionEvent(index));
  expectTraceLines(capture, {resetLine(index, kNames[index])});
  EXPECT_EQ(os::waitAny(worker->conditionEvents(), 0), WAIT_TIMEOUT);
}

// Range is half-open, covering indexes 0 to 17.
INSTANTIATE_TEST_SUITE_P(Triggers, EachTrigger, testing::Range(0, int{CONDITIONAL_EVENT_TRIGGER_MAX}));

// The events do not count signals, so two sets before a wait give a single wake.
TEST_F(WorkerTriggers, ASignalGivenTwiceBeforeTheWaitIsSeenOnce) {
  worker->initGlobalEvents();
  auto events = worker->conditionEvents();
  worker->SetConditionEvent(FW_UPGRADE_EVENT_TRIGGER);
  worker->SetConditionEvent(FW_UPGRADE_EVENT_TRIGGER);
  EXPECT_EQ(os::waitAny(events, 0), WAIT_OBJECT_0 + FW_UPGRADE_EVENT_TRIGGER);
  EXPECT_EQ(os::waitAny(events, 0), WAIT_TIMEOUT);
}

// With triggers 17 and 2 both pending, the first wait reports 2 and leaves 17 for the second wait.
TEST_F(WorkerTriggers, TheLowestSignalledTriggerWinsAndTheOthersStay) {
  worker->initGlobalEvents();
  auto events = worker->conditionEvents();
  worker->SetConditionEvent(BIN_READY_TRIGGER);
  worker->SetConditionEvent(SAR_UPGRADE_EVENT_TRIGGER);
  EXPECT_EQ(os::waitAny(events, 0), WAIT_OBJECT_0 + SAR_UPGRADE_EVENT_TRIGGER);
  EXPECT_EQ(os::waitAny(events, 0), WAIT_OBJECT_0 + BIN_READY_TRIGGER);
}

TEST_F(WorkerTriggers, ResetAllResetsThe18InIndexOrder) {
  worker->initGlobalEvents();
  for (int index = 0; index < CONDITIONAL_EVENT_TRIGGER_MAX; ++index)
    worker->SetConditionEvent(index);
  TraceCapture capture;
  // The overload with no argument resets all 18 in index order and returns true.
  EXPECT_TRUE(worker->resetConditionEvent());
  std::vector<std::string> expected;
  for (int index = 0; index < CONDITIONAL_EVENT_TRIGGER_MAX; ++index)
    expected.push_back(resetLine(index, kNames[index]));
  expectTraceLines(capture, expected);
  EXPECT_EQ(os::waitAny(worker->conditionEvents(), 0), WAIT_TIMEOUT);
}

TEST_F(WorkerTriggers, ResetAllWithoutEventsTracesNullFor18) {
  TraceCapture capture;
  // Without events it returns false and traces one NULL line per index.
  EXPECT_FALSE(worker->resetConditionEvent());
  std::vector<std::string> expected;
  for (int index = 0; index < CONDITIONAL_EVENT_TRIGGER_MAX; ++index)
    expected.push_back(resetNullLine(index));
  expectTraceLines(capture, expected);
}

TEST_F(WorkerTriggers, ResetWaitTriggersResetsTheModemStateTriggersOnly) {
  worker->initGlobalEvents();
  for (int index = 0; index < CONDITIONAL_EVENT_TRIGGER_MAX; ++index)
    worker->SetConditionEvent(index);
  TraceCapture capture;
  worker->resetWaitTriggers();
  // Resets only triggers 11, 4, 6, 10 and 14, in that order and not in index order.
  expectTraceLines(capture, {resetLine(11, kNames[11]), resetLine(4, kNames[4]),
                             resetLine(6, kNames[6]), resetLine(10, kNames[10]),
                             resetLine(14, kNames[14])});
  // Every other trigger is still pending, in index order.
  auto events = worker->conditionEvents();
  // The 13 remaining indexes drain one per wait, lowest first, and then the wait times out.
  for (int index : {0, 1, 2, 3, 5, 7, 8, 9, 12, 13, 15, 16, 17})
    EXPECT_EQ(os::waitAny(events, 0), WAIT_OBJECT_0 + static_cast<DWORD>(index));
  EXPECT_EQ(os::waitAny(events, 0), WAIT_TIMEOUT);
}

class TriggerOutOfRange : public WorkerTriggers, public testing::WithParamInterface<int> {};

// An out-of-range index is rejected with "no such trigger" rather than the NULL trace, even though
// the events exist, and nothing is signalled.
TEST_P(TriggerOutOfRange, IsRefusedWithItsOwnTrace) {
  const int index = GetParam();
  worker->initGlobalEvents();
  TraceCapture capture;
  EXPECT_FALSE(worker->SetConditionEvent(index));
  EXPECT_FALSE(worker->resetConditionEvent(index));
  const std::string number = std::to_string(index);
  expectTraceLines(capture,
                   {"SkerrySvcWork::SetConditionEvent : SetEvent (" + number +
                        ") error, no such trigger\n",
                    "SkerrySvcWork::resetConditionEvent : ResetEvent (" + number +
                        ") error, no such trigger\n"});
  EXPECT_EQ(os::waitAny(worker->conditionEvents(), 0), WAIT_TIMEOUT);
}

INSTANTIATE_TEST_SUITE_P(Indexes, TriggerOutOfRange,
                         testing::Values(-1, int{CONDITIONAL_EVENT_TRIGGER_MAX}, 19, 1000, INT32_MIN));

// A second init replaces nothing: the handles stay the same and so does the pending signal on
// trigger 5.
TEST_F(WorkerTriggers, InitCreatesEveryEventAndKeepsThoseThatExist) {
  worker->initGlobalEvents();
  const os::Event mbim = worker->m_Event_OnMbimInterfaceArrival.get();
  const os::Event trigger5 = worker->m_ConditionEvents[5].get();
  EXPECT_TRUE(mbim.valid());
  EXPECT_TRUE(worker->m_Event_NetadapterDeviceArrival.exists());
  EXPECT_TRUE(worker->m_Event_NetadapterDeviceRemoval.exists());
  EXPECT_TRUE(worker->m_Event_FlashPortDeviceArrival.exists());
  EXPECT_TRUE(g_Event_MBNInterfaceArrival.exists());
  for (const EventSlot& slot : worker->m_ConditionEvents) EXPECT_TRUE(slot.exists());

  worker->SetConditionEvent(5);
  worker->initGlobalEvents();
  EXPECT_TRUE(worker->m_Event_OnMbimInterfaceArrival.get() == mbim);
  EXPECT_TRUE(worker->m_ConditionEvents[5].get() == trigger5);
  // The kept event also kept its signal.
  EXPECT_EQ(trigger5.wait(0), WAIT_OBJECT_0);
}

// Each device event starts clear, one set gives exactly one successful wait, and the next wait
// times out.
TEST_F(WorkerTriggers, DeviceEventsAreAutoResetAndStartClear) {
  worker->initGlobalEvents();
  for (EventSlot* slot : {&worker->m_Event_OnMbimInterfaceArrival,
                          &worker->m_Event_NetadapterDeviceArrival,
                          &worker->m_Event_NetadapterDeviceRemoval,
                          &worker->m_Event_FlashPortDeviceArrival, &g_Event_MBNInterfaceArrival}) {
    const os::Event event = slot->get();
    EXPECT_EQ(event.wait(0), WAIT_TIMEOUT);
    EXPECT_TRUE(slot->set());
    EXPECT_EQ(event.wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(event.wait(0), WAIT_TIMEOUT);
  }
}

// deinit traces only its enter and leave lines and empties every slot. An event obtained before
// the close still works and still holds the signal given before it.
TEST_F(WorkerTriggers, DeinitTracesAndClosesEveryEventButAHeldCopyLivesOn) {
  worker->initGlobalEvents();
  const os::Event held = worker->m_ConditionEvents[WORK_CLOSE_EVENT_TRIGGER].get();
  worker->SetConditionEvent(WORK_CLOSE_EVENT_TRIGGER);
  TraceCapture capture;
  worker->deinitGlobalEvents();
  expectTraceLines(capture, {"SkerrySvcWork::deinitGlobalEvents : ++\n",
                             "SkerrySvcWork::deinitGlobalEvents : --\n"});
  EXPECT_FALSE(worker->m_Event_OnMbimInterfaceArrival.exists());
  EXPECT_FALSE(worker->m_Event_NetadapterDeviceArrival.exists());
  EXPECT_FALSE(worker->m_Event_NetadapterDeviceRemoval.exists());
  EXPECT_FALSE(worker->m_Event_FlashPortDeviceArrival.exists());
  EXPECT_FALSE(g_Event_MBNInterfaceArrival.exists());
  for (const EventSlot& slot : worker->m_ConditionEvents) EXPECT_FALSE(slot.exists());
  // The waiter's handle still holds the signal given before the close.
  EXPECT_EQ(held.wait(0), WAIT_OBJECT_0);

  capture.clear();
  // After deinit a set fails with the same NULL trace as before any init.
  EXPECT_FALSE(worker->SetConditionEvent(WORK_CLOSE_EVENT_TRIGGER));
  expectTraceLines(capture, {setNullLine(0)});
}

}  // namespace
