// NotifyUi: one caller at a time, never held much longer than a second, and a sending thread
// that outlives the wait keeps its own copy of the message.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/event.h"
#include "os/thread.h"
#include "service/notify/notify_ui.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/unit/service_notify/notify_fixture.h"

namespace {

using skerry::test::eventually;

struct StuckSender {
  os::Event release = os::Event::create(true);
  os::Event finished = os::Event::create(true);
  std::mutex lock;
  std::wstring seen;
  std::atomic<int> calls{0};
};

TEST(NotifyUi, AStuckSenderDoesNotHoldTheCallerAndKeepsItsOwnCopy) {
  skerry::test::TempMachineRoot machine;
  skerry::test::ScaledClock clock(0.01);
  auto stuck = std::make_shared<StuckSender>();
  {
    std::wstring message = L"45% complete";
    EXPECT_TRUE(NotifyUiWith(message, [stuck](const std::wstring& text) {
      ++stuck->calls;
      stuck->release.wait(INFINITE);
      std::lock_guard<std::mutex> guard(stuck->lock);
      stuck->seen = text;
      stuck->finished.set();
    }));
    message.assign(L"overwritten by the caller");
  }
  // The call returned while its sender is still blocked (on a loaded machine the thread may
  // only start after the bound).
  EXPECT_EQ(stuck->finished.wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(eventually([&] { return stuck->calls.load() == 1; }));

  // The lock was let go: the next message is sent while the first sender still hangs.
  auto next = std::make_shared<std::atomic<int>>(0);
  EXPECT_TRUE(NotifyUiWith(L"Update complete!", [next](const std::wstring&) { ++*next; }));
  EXPECT_TRUE(eventually([&] { return next->load() == 1; }));

  stuck->release.set();
  ASSERT_EQ(stuck->finished.wait(500000), WAIT_OBJECT_0);
  std::lock_guard<std::mutex> guard(stuck->lock);
  EXPECT_EQ(stuck->seen, L"45% complete");
}

TEST(NotifyUi, AQuickSenderIsWaitedForAndGetsAtMost255Characters) {
  skerry::test::TempMachineRoot machine;
  auto seen = std::make_shared<std::wstring>();
  EXPECT_TRUE(NotifyUiWith(std::wstring(300, L'x'), [seen](const std::wstring& text) { *seen = text; }));
  // Waited for: the result is there when the call returns (a quick sender, well inside 1 s).
  EXPECT_EQ(seen->size(), 255u);
}

TEST(NotifyUi, CallersFromManyThreadsAreServedOneAtATime) {
  skerry::test::TempMachineRoot machine;
  auto state = std::make_shared<std::pair<std::atomic<int>, std::atomic<int>>>();
  state->first = 0;   // senders inside
  state->second = 0;  // most inside at once
  std::vector<os::Thread> callers(4);
  for (os::Thread& caller : callers)
    ASSERT_EQ(os::Thread::start(
                  [state] {
                    NotifyUiWith(L"2% complete", [state](const std::wstring&) {
                      const int inside = ++state->first;
                      int most = state->second.load();
                      while (inside > most && !state->second.compare_exchange_weak(most, inside)) {
                      }
                      --state->first;
                    });
                  },
                  caller),
              ERROR_SUCCESS);
  for (os::Thread& caller : callers) EXPECT_EQ(caller.join(500000), WAIT_OBJECT_0);
  EXPECT_EQ(state->second.load(), 1);
}

}  // namespace
