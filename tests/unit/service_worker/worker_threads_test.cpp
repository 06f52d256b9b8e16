// Watchers signal from their own threads while the service thread creates and closes the
// events and the main thread waits: no data race, no dangling event, no lost wake-up of a
// waiter that holds its handles.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/condition_trigger.h"
#include "os/event.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/machine_root.h"

namespace {

TEST(WorkerThreads, SignallersRaceInitAndDeinitSafely) {
  skerry::test::TempMachineRoot machine;
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  std::atomic<bool> stop{false};

  std::vector<std::thread> signallers;
  for (int t = 0; t < 3; ++t)
    signallers.emplace_back([&, t] {
      for (int round = 0; !stop.load(); ++round) {
        worker->SetConditionEvent((round + t) % CONDITIONAL_EVENT_TRIGGER_MAX);
        worker->m_Event_NetadapterDeviceArrival.set();
        g_Event_MBNInterfaceArrival.set();
        worker->m_dwFlashLimitRebootCount.fetch_add(1);
        worker->m_szPreRegMcc.set(round % 2 ? "460" : "310");
      }
    });
  std::thread resetter([&] {
    while (!stop.load()) {
      worker->resetWaitTriggers();
      (void)worker->m_szPreRegMcc.get();
    }
  });

  for (int cycle = 0; cycle < 50; ++cycle) {
    worker->initGlobalEvents();
    auto events = worker->conditionEvents();
    (void)os::waitAny(events, 0);
    worker->deinitGlobalEvents();
  }
  stop = true;
  for (std::thread& thread : signallers) thread.join();
  resetter.join();
  EXPECT_GT(worker->m_dwFlashLimitRebootCount.load(), 0u);
  // Leave the process-wide worker as the next test of this process expects it.
  worker->m_dwFlashLimitRebootCount = 0;
  worker->m_szPreRegMcc.clear();
}

TEST(WorkerThreads, AWaiterOnAll18WakesForEachTriggerSignalledFromAnotherThread) {
  skerry::test::TempMachineRoot machine;
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->initGlobalEvents();
  const auto events = worker->conditionEvents();
  // The waiter acknowledges each wake, so the next signal never collapses with this one.
  const os::Event acknowledged = os::Event::create(false);

  std::vector<DWORD> seen;
  std::thread waiter([&] {
    for (;;) {  // ends at WORK_CLOSE, as the main thread does
      const DWORD result = os::waitAny(events, INFINITE);
      if (result == WAIT_OBJECT_0 + WORK_CLOSE_EVENT_TRIGGER || result == WAIT_FAILED) break;
      seen.push_back(result - WAIT_OBJECT_0);
      acknowledged.set();
    }
  });

  std::vector<DWORD> expected;
  for (int index = 1; index < CONDITIONAL_EVENT_TRIGGER_MAX; ++index) {
    worker->SetConditionEvent(index);
    if (acknowledged.wait(60000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "no wake for trigger " << index;
      break;
    }
    expected.push_back(static_cast<DWORD>(index));
  }
  worker->SetConditionEvent(WORK_CLOSE_EVENT_TRIGGER);
  waiter.join();
  worker->deinitGlobalEvents();
  EXPECT_EQ(seen, expected);
}

}  // namespace
