/*
 * Checks os::Thread's bounded and unbounded join, detaching and move assignment. An os::Event
 * keeps a thread body blocked until the test releases it.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "os/event.h"
#include "os/thread.h"
#include "tests/support/scaled_clock.h"

namespace {

TEST(Thread, JoinWithABoundTimesOutWhileTheBodyRuns) {
  skerry::test::ScaledClock clock(0.01);
  os::Event release = os::Event::create(true);
  os::Thread thread;
  ASSERT_EQ(os::Thread::start([release] { release.wait(INFINITE); }, thread), ERROR_SUCCESS);
  // The body is still blocked on the event, so a bounded join times out and the thread stays
  // joinable.
  EXPECT_EQ(thread.join(100), WAIT_TIMEOUT);
  EXPECT_FALSE(thread.finished());
  release.set();
  EXPECT_EQ(thread.join(INFINITE), WAIT_OBJECT_0);
  // A completed join leaves the object invalid, so a further join reports WAIT_FAILED.
  EXPECT_FALSE(thread.valid());
  EXPECT_EQ(thread.join(0), WAIT_FAILED);
}

TEST(Thread, ADetachedThreadRunsToItsEnd) {
  std::atomic<bool> ran{false};
  os::Event done = os::Event::create(false);
  {
    os::Thread thread;
    ASSERT_EQ(os::Thread::start([&ran, done] {
                ran = true;
                done.set();
              }, thread),
              ERROR_SUCCESS);
    // After detach, leaving the scope does not wait for the body; the event shows it still ran to
    // its end.
    thread.detach();
  }
  EXPECT_EQ(done.wait(10000), WAIT_OBJECT_0);
  EXPECT_TRUE(ran);
}

TEST(Thread, MoveAssignmentKeepsTheNewThreadJoinable) {
  os::Thread first;
  os::Thread second;
  ASSERT_EQ(os::Thread::start([] {}, first), ERROR_SUCCESS);
  ASSERT_EQ(os::Thread::start([] {}, second), ERROR_SUCCESS);
  first = std::move(second);
  EXPECT_EQ(first.join(10000), WAIT_OBJECT_0);
}

}  // namespace
