// NotifyUi: one sender, in order, never holding a caller much longer than a second; a message
// still queued when the caller's bound ends keeps its own copy and is sent in its turn.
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
#include "tests/support/trace_capture.h"
#include "tests/unit/service_notify/notify_fixture.h"

namespace {

using skerry::test::eventually;

using skerry::test::TraceCapture;

// Every test ends its sender, so none outlives the test's machine root.
struct SenderStop {
  ~SenderStop() { StopNotifyUiSender(); }
};

struct Sent {
  std::mutex lock;
  std::vector<int> order;
  std::vector<int> taken() {
    std::lock_guard<std::mutex> guard(lock);
    return order;
  }
};

struct StuckSender {
  os::Event release = os::Event::create(true);
  os::Event finished = os::Event::create(true);
  std::mutex lock;
  std::wstring seen;
  std::atomic<int> calls{0};
};

TEST(NotifyUi, AStuckSenderDoesNotHoldTheCallerAndKeepsItsOwnCopy) {
  skerry::test::TempMachineRoot machine;
  SenderStop stop;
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

  // The next message is queued within its bound too, and waits for its turn: it never
  // overtakes the one before it.
  auto next = std::make_shared<std::atomic<int>>(0);
  EXPECT_TRUE(NotifyUiWith(L"Update complete!", [next, stuck](const std::wstring&) {
    EXPECT_EQ(stuck->finished.wait(0), WAIT_OBJECT_0);
    ++*next;
  }));
  EXPECT_EQ(next->load(), 0);

  stuck->release.set();
  ASSERT_EQ(stuck->finished.wait(500000), WAIT_OBJECT_0);
  EXPECT_TRUE(eventually([&] { return next->load() == 1; }));
  std::lock_guard<std::mutex> guard(stuck->lock);
  EXPECT_EQ(stuck->seen, L"45% complete");
}

TEST(NotifyUi, AMessageThatFindsTheQueueFullIsDroppedAndTracedTheRestKeepTheirOrder) {
  skerry::test::TempMachineRoot machine;
  skerry::test::ScaledClock clock(0.01);
  SenderStop stop;
  TraceCapture capture;
  auto stuck = std::make_shared<StuckSender>();
  EXPECT_TRUE(NotifyUiWith(L"stuck", [stuck](const std::wstring&) {
    ++stuck->calls;
    stuck->release.wait(INFINITE);
  }));
  ASSERT_TRUE(eventually([&] { return stuck->calls.load() == 1; }));  // taken off the queue

  auto sent = std::make_shared<Sent>();
  for (int i = 0; i <= static_cast<int>(kNotifyUiQueueCapacity); ++i) {
    const bool queued = NotifyUiWith(L"message " + std::to_wstring(i), [sent, i](const std::wstring&) {
      std::lock_guard<std::mutex> guard(sent->lock);
      sent->order.push_back(i);
    });
    EXPECT_EQ(queued, i < static_cast<int>(kNotifyUiQueueCapacity)) << i;
  }
  EXPECT_TRUE(capture.waitFor("NotifyUi : the queue is full, dropped: message " +
                              std::to_string(kNotifyUiQueueCapacity) + "\n"));
  stuck->release.set();
  std::vector<int> expected;
  for (int i = 0; i < static_cast<int>(kNotifyUiQueueCapacity); ++i) expected.push_back(i);
  EXPECT_TRUE(eventually([&] { return sent->taken().size() == expected.size(); }));
  EXPECT_EQ(sent->taken(), expected);
}

TEST(NotifyUi, TheStopDropsWhatIsQueuedAndALaterMessageStartsANewSender) {
  skerry::test::TempMachineRoot machine;
  skerry::test::ScaledClock clock(0.01);
  TraceCapture capture;
  auto stuck = std::make_shared<StuckSender>();
  EXPECT_TRUE(NotifyUiWith(L"stuck", [stuck](const std::wstring&) {
    ++stuck->calls;
    stuck->release.wait(INFINITE);
    stuck->finished.set();
  }));
  ASSERT_TRUE(eventually([&] { return stuck->calls.load() == 1; }));
  auto late = std::make_shared<std::atomic<int>>(0);
  EXPECT_TRUE(NotifyUiWith(L"Close APP", [late](const std::wstring&) { ++*late; }));

  // The stop lets the send in progress finish and waits for the sender to end.
  os::Thread stopper;
  ASSERT_EQ(os::Thread::start([] { StopNotifyUiSender(); }, stopper), ERROR_SUCCESS);
  EXPECT_TRUE(capture.waitFor("NotifyUi : the sender is stopping, dropped: Close APP\n"));
  EXPECT_EQ(stopper.join(0), static_cast<DWORD>(WAIT_TIMEOUT));
  stuck->release.set();
  EXPECT_EQ(stopper.join(500000), WAIT_OBJECT_0);
  EXPECT_EQ(stuck->finished.wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(late->load(), 0);

  auto after = std::make_shared<std::atomic<int>>(0);
  EXPECT_TRUE(NotifyUiWith(L"Preparing...", [after](const std::wstring&) { ++*after; }));
  EXPECT_TRUE(eventually([&] { return after->load() == 1; }));
  StopNotifyUiSender();
}

TEST(NotifyUi, AQuickSenderIsWaitedForAndGetsAtMost255Characters) {
  skerry::test::TempMachineRoot machine;
  SenderStop stop;
  auto seen = std::make_shared<std::wstring>();
  EXPECT_TRUE(NotifyUiWith(std::wstring(300, L'x'), [seen](const std::wstring& text) { *seen = text; }));
  // Waited for: the result is there when the call returns (a quick sender, well inside 1 s).
  EXPECT_EQ(seen->size(), 255u);
}

TEST(NotifyUi, CallersFromManyThreadsAreServedOneAtATime) {
  skerry::test::TempMachineRoot machine;
  SenderStop stop;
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
