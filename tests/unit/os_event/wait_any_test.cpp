/*
 * Checks os::waitAny and os::Event against the wait results the tests expect. The lowest signalled
 * index is reported first, auto-reset events are consumed by a successful wait, and manual-reset
 * events stay set. Timeouts follow the scaled clock, invalid sets are refused without consuming
 * anything, the limit is MAXIMUM_WAIT_OBJECTS, and signals from other threads wake a waiter.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <vector>

#include "os/clock.h"
#include "os/event.h"
#include "os/thread.h"
#include "tests/support/scaled_clock.h"

namespace {

// Events are auto-reset by default and start unsignalled.
std::vector<os::Event> makeEvents(std::size_t count, bool manualReset = false) {
  std::vector<os::Event> events;
  for (std::size_t i = 0; i < count; ++i) events.push_back(os::Event::create(manualReset));
  return events;
}

TEST(WaitAny, LowestSignalledIndexWins) {
  auto events = makeEvents(18);
  events[11].set();
  events[4].set();
  events[17].set();
  // Each zero-timeout wait returns the lowest signalled index and clears that auto-reset event, so
  // the results come out as 4, 11 and 17, then a timeout.
  EXPECT_EQ(os::waitAny(events, 0), WAIT_OBJECT_0 + 4);
  EXPECT_EQ(os::waitAny(events, 0), WAIT_OBJECT_0 + 11);
  EXPECT_EQ(os::waitAny(events, 0), WAIT_OBJECT_0 + 17);
  EXPECT_EQ(os::waitAny(events, 0), WAIT_TIMEOUT);
}

TEST(WaitAny, AutoResetConsumesOneSignalAndTwoSignalsCollapse) {
  auto events = makeEvents(2);
  events[1].set();
  events[1].set();  // a second signal before the wait is not kept
  EXPECT_EQ(os::waitAny(events, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(os::waitAny(events, 0), WAIT_TIMEOUT);
}

TEST(WaitAny, ManualResetStaysSignalledUntilReset) {
  auto events = makeEvents(1, /*manualReset=*/true);
  events[0].set();
  EXPECT_EQ(os::waitAny(events, 0), WAIT_OBJECT_0);
  EXPECT_EQ(events[0].wait(0), WAIT_OBJECT_0);
  events[0].reset();
  EXPECT_EQ(events[0].wait(0), WAIT_TIMEOUT);
}

TEST(WaitAny, InitiallySignalled) {
  os::Event event = os::Event::create(false, true);
  EXPECT_EQ(event.wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(event.wait(0), WAIT_TIMEOUT);
}

TEST(WaitAny, TimesOutAfterTheScaledTimeout) {
  skerry::test::ScaledClock clock(0.01);
  auto events = makeEvents(3);
  std::uint64_t before = os::tickCountMs();
  EXPECT_EQ(os::waitAny(events, 2000), WAIT_TIMEOUT);  // 20 ms of real time
  // Allows up to 100 ms below the requested 2000 ms of documented time.
  EXPECT_GE(os::tickCountMs() - before, 1900u);        // documented time has passed
}

TEST(WaitAny, InvalidSetsAreReportedNotWaitedOn) {
  std::vector<os::Event> none;
  EXPECT_EQ(os::waitAny(none, INFINITE), WAIT_FAILED);

  // One event over the limit is refused outright, with no wait at all.
  auto tooMany = makeEvents(MAXIMUM_WAIT_OBJECTS + 1);
  EXPECT_EQ(os::waitAny(tooMany, INFINITE), WAIT_FAILED);

  auto withEmpty = makeEvents(3);
  // A default-constructed Event is empty, and a single empty member invalidates the whole set.
  withEmpty[2] = os::Event();
  withEmpty[0].set();
  EXPECT_EQ(os::waitAny(withEmpty, INFINITE), WAIT_FAILED);
  EXPECT_EQ(withEmpty[0].wait(0), WAIT_OBJECT_0) << "a refused wait consumes nothing";

  os::Event empty;
  EXPECT_EQ(empty.wait(INFINITE), WAIT_FAILED);
  empty.set();  // harmless on an empty handle
}

TEST(WaitAny, SixtyFourEventsAreAllowed) {
  auto events = makeEvents(MAXIMUM_WAIT_OBJECTS);
  // Index 63 is the last one allowed when MAXIMUM_WAIT_OBJECTS is 64.
  events[63].set();
  EXPECT_EQ(os::waitAny(events, 0), WAIT_OBJECT_0 + 63);
}

TEST(WaitAny, WakesWhenAnotherThreadSignals) {
  auto events = makeEvents(4);
  os::Thread signaller;
  // The lambda captures its own copy of the Event. Copies share one event, as the next test shows,
  // so setting the copy wakes the wait on events[2].
  ASSERT_EQ(os::Thread::start([event = events[2]] { event.set(); }, signaller), ERROR_SUCCESS);
  EXPECT_EQ(os::waitAny(events, 10000), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(signaller.join(10000), WAIT_OBJECT_0);
}

TEST(Event, AHandleKeepsTheEventAliveAfterTheOwnerClosesIt) {
  os::Event owner = os::Event::create(false);
  // A copy is a second handle to the same event, so it stays usable after the first handle is
  // closed.
  os::Event held = owner;
  owner.close();
  EXPECT_FALSE(owner.valid());
  held.set();
  EXPECT_EQ(held.wait(0), WAIT_OBJECT_0);
}

TEST(Event, ManyThreadsSignalOneWaiterWithoutLoss) {
  os::Event done = os::Event::create(false);
  std::atomic<int> remaining{8};
  std::vector<os::Thread> threads(8);
  for (auto& thread : threads)
    ASSERT_EQ(os::Thread::start([&] {
                // fetch_sub returns the previous value, so only the thread that takes the count
                // from 1 to 0 sets done, exactly once.
                if (remaining.fetch_sub(1) == 1) done.set();
              }, thread),
              ERROR_SUCCESS);
  EXPECT_EQ(done.wait(10000), WAIT_OBJECT_0);
  for (auto& thread : threads) EXPECT_EQ(thread.join(10000), WAIT_OBJECT_0);
}

}  // namespace
