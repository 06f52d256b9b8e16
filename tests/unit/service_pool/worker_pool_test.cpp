/*
 * Tests WorkerPool: how construction adjusts its bounds, a thread of its own for tasks submitted
 * with a last argument of 1, queuing when every worker is busy, an extra worker once more than
 * twenty tasks wait, FIFO order, completions, trimming of idle workers, Stop, concurrent
 * submitters and the shared instance. Tasks block on a shared Gate, so the test decides when a
 * worker frees up. Each wait goes through eventually or a timeout of kSettleMs, never a fixed
 * sleep. Before asserting that a task has not run or is still queued, tests wait on
 * waitDispatcherIdle. Pool state is read through stats().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/clock.h"
#include "os/event.h"
#include "os/thread.h"
#include "service/pool/worker_pool.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"

namespace {

// Generous fail-safe bounds (documented ms; the clock below scales them to real ones).
constexpr DWORD kSettleMs = 500000;

// A gate tasks block on until the test opens it; shared so a task that outlives the test's
// frame still holds it.
struct Gate {
  // Once set, the event stays set: the trimming test releases all ten tasks blocked on one gate
  // with a single set.
  os::Event open = os::Event::create(true);
  // Atomics, because worker threads increment these while the test thread reads them.
  std::atomic<int> entered{0};
  std::atomic<int> left{0};
};

PoolTaskFunction blockOn(std::shared_ptr<Gate> gate) {
  // The lambda holds its own shared_ptr copy, so the Gate lives as long as the task. This matters
  // when the pool and the test frame go away before the task ends.
  return [gate](void*) -> DWORD {
    ++gate->entered;
    gate->open.wait(INFINITE);
    ++gate->left;
    return 0;
  };
}

// Polls a condition with a bound; never a timed assertion, only a fail-safe.
template <typename Condition>
bool eventually(Condition condition) {
  // Polls every 100 ms and gives up once more than kSettleMs has passed since the start. The
  // unsigned subtraction stays correct while the tick count keeps rising.
  const std::uint64_t start = os::tickCountMs();
  while (!condition()) {
    if (os::tickCountMs() - start > kSettleMs) return false;
    os::sleepMs(100);
  }
  return true;
}

class WorkerPoolTest : public testing::Test {
 protected:
  skerry::test::TempMachineRoot machine;
  skerry::test::ScaledClock clock{0.01};
};

TEST_F(WorkerPoolTest, ConstructionAppliesTheMinimumAndMaximumRules) {
  struct Case {
    std::uint64_t minimum, maximum, effectiveMinimum, effectiveMaximum;
  } cases[] = {{2, 32, 2, 32}, {0, 0, 2, 4}, {1, 3, 2, 4}, {3, 4, 3, 6}, {5, 100, 5, 100}};
  for (const Case& c : cases) {
    WorkerPool pool(c.minimum, c.maximum);
    const WorkerPool::Stats stats = pool.stats();
    EXPECT_EQ(stats.minimum, c.effectiveMinimum) << c.minimum << "," << c.maximum;
    EXPECT_EQ(stats.maximum, c.effectiveMaximum) << c.minimum << "," << c.maximum;
    // A new pool starts exactly its minimum number of workers, all idle.
    EXPECT_EQ(stats.idleWorkers, c.effectiveMinimum);
    EXPECT_TRUE(pool.Stop(kSettleMs));
  }
}

TEST_F(WorkerPoolTest, ADedicatedTaskGetsAThreadOfItsOwnAndShortTasksStillFindIdleWorkers) {
  WorkerPool pool(2, 32);
  auto dedicated = std::make_shared<Gate>();
  // A final argument of 1 asks for a dedicated thread. An accepted Submit returns nonzero; after
  // Stop it returns 0.
  ASSERT_EQ(pool.Submit(blockOn(dedicated), nullptr, nullptr, 1), 1);
  ASSERT_TRUE(eventually([&] { return dedicated->entered.load() == 1; }));
  ASSERT_TRUE(pool.waitDispatcherIdle(kSettleMs));
  WorkerPool::Stats stats = pool.stats();
  // The dedicated thread counts as an extra worker and raises the maximum from 32 to 33. The two
  // minimum workers stay idle.
  EXPECT_EQ(stats.extraWorkers, 1u);
  EXPECT_EQ(stats.maximum, 33u);
  EXPECT_EQ(stats.idleWorkers, 2u);
  EXPECT_EQ(stats.busyWorkers, 1u);

  // Two short tasks that only end once both run at the same time: both idle workers serve.
  auto together = std::make_shared<Gate>();
  // The second task to enter opens the gate for both. If one worker ran them one after the other,
  // the first would wait forever and `left` would never reach 2.
  auto both = [together](void*) -> DWORD {
    if (++together->entered == 2) together->open.set();
    together->open.wait(INFINITE);
    ++together->left;
    return 0;
  };
  pool.Submit(both, nullptr, nullptr, 0);
  pool.Submit(both, nullptr, nullptr, 0);
  EXPECT_TRUE(eventually([&] { return together->left.load() == 2; }));
  EXPECT_EQ(dedicated->left.load(), 0);  // still blocking on its own thread
  dedicated->open.set();
  EXPECT_TRUE(eventually([&] { return dedicated->left.load() == 1; }));
  EXPECT_TRUE(pool.Stop(kSettleMs));
}

TEST_F(WorkerPoolTest, ATaskQueuedWhileEveryWorkerIsBusyRunsWhenOneFinishes) {
  WorkerPool pool(2, 4);
  std::vector<std::shared_ptr<Gate>> gates;
  for (int i = 0; i < 4; ++i) {
    gates.push_back(std::make_shared<Gate>());
    pool.Submit(blockOn(gates.back()), nullptr, nullptr, 0);
  }
  ASSERT_TRUE(eventually([&] {
    int entered = 0;
    for (const auto& gate : gates) entered += gate->entered.load();
    return entered == 4;
  }));
  std::atomic<int> ran{0};
  pool.Submit([&ran](void*) -> DWORD { return static_cast<DWORD>(++ran); }, nullptr, nullptr, 0);
  ASSERT_TRUE(pool.waitDispatcherIdle(kSettleMs));
  // The four gated tasks fill the maximum of 4, so the new task only queues. A single waiting task
  // does not add a worker.
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(pool.stats().queuedTasks, 1u);
  EXPECT_EQ(pool.stats().maximum, 4u);

  gates[2]->open.set();  // no further submit: the freed worker takes the queued task
  EXPECT_TRUE(eventually([&] { return ran.load() == 1; }));
  for (const auto& gate : gates) gate->open.set();
  EXPECT_TRUE(pool.Stop(kSettleMs));
}

struct OverflowCase {
  int queued;
  int overflows;  // int, not bool: no padding bytes in the printed parameter
};

// Runs once per OverflowCase with the fixture's temporary machine root and scaled clock.
class WorkerPoolOverflow : public WorkerPoolTest, public testing::WithParamInterface<OverflowCase> {};

TEST_P(WorkerPoolOverflow, MoreThanTwentyWaitingTasksCreateAWorkerBeyondTheMaximum) {
  const OverflowCase c = GetParam();
  WorkerPool pool(2, 4);
  std::vector<std::shared_ptr<Gate>> gates;
  for (int i = 0; i < 4; ++i) {
    gates.push_back(std::make_shared<Gate>());
    pool.Submit(blockOn(gates.back()), nullptr, nullptr, 0);
  }
  ASSERT_TRUE(eventually([&] {
    int entered = 0;
    for (const auto& gate : gates) entered += gate->entered.load();
    return entered == 4;
  }));
  std::atomic<int> ran{0};
  for (int i = 0; i < c.queued; ++i)
    pool.Submit([&ran](void*) -> DWORD { return static_cast<DWORD>(++ran); }, nullptr, nullptr, 0);
  // With 20 waiting tasks nothing runs and the maximum stays 4. The 21st raises it to 5.
  if (c.overflows) {
    // The extra worker drains the whole queue while the four others still block.
    EXPECT_TRUE(eventually([&] { return ran.load() == c.queued; }));
    EXPECT_EQ(pool.stats().maximum, 5u);
  } else {
    ASSERT_TRUE(pool.waitDispatcherIdle(kSettleMs));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(pool.stats().queuedTasks, static_cast<std::size_t>(c.queued));
    EXPECT_EQ(pool.stats().maximum, 4u);
  }
  for (const auto& gate : gates) gate->open.set();
  // Whichever case applied, every queued task runs once the gates open. This also keeps `ran`
  // alive until the tasks are done with it.
  EXPECT_TRUE(eventually([&] { return ran.load() == c.queued; }));
  EXPECT_TRUE(pool.Stop(kSettleMs));
}

INSTANTIATE_TEST_SUITE_P(QueueLengths, WorkerPoolOverflow,
                         testing::Values(OverflowCase{20, 0}, OverflowCase{21, 1}),
                         [](const testing::TestParamInfo<OverflowCase>& info) {
                           // Gives the instances the names Queued20 and Queued21.
                           return "Queued" + std::to_string(info.param.queued);
                         });

TEST_F(WorkerPoolTest, QueuedTasksRunFirstInFirstOut) {
  WorkerPool pool(2, 4);
  std::vector<std::shared_ptr<Gate>> gates;
  for (int i = 0; i < 4; ++i) {
    gates.push_back(std::make_shared<Gate>());
    pool.Submit(blockOn(gates.back()), nullptr, nullptr, 0);
  }
  ASSERT_TRUE(eventually([&] {
    int entered = 0;
    for (const auto& gate : gates) entered += gate->entered.load();
    return entered == 4;
  }));
  std::mutex lock;
  std::vector<int> order;
  // Static, so the pointers passed as task arguments stay valid whenever a worker reads them.
  static int numbers[] = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int& number : numbers)
    pool.Submit(
        [&](void* argument) -> DWORD {
          std::lock_guard<std::mutex> guard(lock);
          order.push_back(*static_cast<int*>(argument));
          return 0;
        },
        &number, nullptr, 0);
  // All eight are queued before any worker frees. With the other three gates still closed, a
  // single worker runs them, and the recorded order is the queue's order.
  ASSERT_TRUE(pool.waitDispatcherIdle(kSettleMs));
  gates[0]->open.set();  // one worker drains the queue alone
  // The tasks capture `lock` and `order` by reference, so this wait must succeed before the test
  // frame ends.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> guard(lock);
    return order.size() == 8;
  }));
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  }
  for (const auto& gate : gates) gate->open.set();
  EXPECT_TRUE(pool.Stop(kSettleMs));
}

TEST_F(WorkerPoolTest, CompletionGetsTheResultAndATaskWithoutOneStillRuns) {
  WorkerPool pool(2, 4);
  std::atomic<DWORD> result{0};
  auto done = std::make_shared<Gate>();
  static DWORD unread = 4242;
  // Submitted with a null completion. Its return value of 4242 has nowhere to go, and the next
  // submission must still complete.
  pool.Submit([](void* argument) -> DWORD { return *static_cast<DWORD*>(argument); }, &unread,
              nullptr, 0);
  static DWORD value = 77;
  pool.Submit([](void* argument) -> DWORD { return *static_cast<DWORD*>(argument); }, &value,
              [&result, done](DWORD r) {
                result = r;
                done->open.set();
              },
              0);
  EXPECT_EQ(done->open.wait(kSettleMs), WAIT_OBJECT_0);
  EXPECT_EQ(result.load(), 77u);
  EXPECT_TRUE(pool.Stop(kSettleMs));
}

TEST_F(WorkerPoolTest, TooManyIdleWorkersAreTrimmedByHalf) {
  WorkerPool pool(2, 10);  // trimming starts above 8 idle workers
  auto gate = std::make_shared<Gate>();
  for (int i = 0; i < 10; ++i) pool.Submit(blockOn(gate), nullptr, nullptr, 0);
  ASSERT_TRUE(eventually([&] { return gate->entered.load() == 10; }));
  EXPECT_EQ(pool.stats().busyWorkers, 10u);
  gate->open.set();
  // Nine parked: four retired (five left); the tenth parks as the sixth.
  ASSERT_TRUE(eventually([&] {
    WorkerPool::Stats stats = pool.stats();
    // Workers retire as they park, so the test waits until all ten are either idle or retired
    // before checking the split.
    return stats.busyWorkers == 0 && stats.idleWorkers + stats.retiredWorkers == 10;
  }));
  const WorkerPool::Stats stats = pool.stats();
  EXPECT_EQ(stats.retiredWorkers, 4u);
  EXPECT_EQ(stats.idleWorkers, 6u);
  EXPECT_TRUE(pool.Stop(kSettleMs));
}

TEST_F(WorkerPoolTest, StopEndsAnIdlePoolAndRefusesLaterWork) {
  WorkerPool pool(2, 32);
  EXPECT_TRUE(pool.Stop(kSettleMs));
  std::atomic<bool> ran{false};
  EXPECT_EQ(pool.Submit([&ran](void*) -> DWORD { ran = true; return 0; }, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(pool.Stop(kSettleMs));  // a second stop is harmless
  EXPECT_FALSE(ran.load());
}

TEST_F(WorkerPoolTest, StopDoesNotHangOnATaskThatNeverReturnsAndThatTaskEndsSafelyLater) {
  auto gate = std::make_shared<Gate>();
  auto pool = std::make_unique<WorkerPool>(2, 32);
  std::atomic<int> dropped{0};
  pool->Submit(blockOn(gate), nullptr, nullptr, 1);
  ASSERT_TRUE(eventually([&] { return gate->entered.load() == 1; }));
  // Stop(100) gives up on the dedicated task that is still blocked and returns false instead of
  // hanging.
  EXPECT_FALSE(pool->Stop(100));  // the dedicated task still blocks; stop returns anyway
  // Work submitted after the stop is refused, never run.
  EXPECT_EQ(pool->Submit([&dropped](void*) -> DWORD { return ++dropped; }, nullptr, nullptr, 0), 0);
  pool.reset();  // the pool object goes while its task still runs
  gate->open.set();
  // The task kept its Gate through its own copy, so it can finish after the pool object is gone.
  EXPECT_TRUE(eventually([&] { return gate->left.load() == 1; }));
  EXPECT_EQ(dropped.load(), 0);
}

TEST_F(WorkerPoolTest, ManyThreadsSubmittingWhileTheWorkersRunLoseNoTask) {
  WorkerPool pool(2, 8);
  std::atomic<int> ran{0};
  // Four threads submit 50 tasks each, 200 in all, against a maximum of 8.
  std::vector<os::Thread> submitters(4);
  for (os::Thread& thread : submitters)
    ASSERT_EQ(os::Thread::start(
                  [&] {
                    // The submitters capture `pool` and `ran` by reference. That is only sound
                    // because all four are joined before the test goes on.
                    for (int i = 0; i < 50; ++i)
                      pool.Submit([&ran](void*) -> DWORD { return ++ran; }, nullptr, nullptr, 0);
                  },
                  thread),
              ERROR_SUCCESS);
  for (os::Thread& thread : submitters) EXPECT_EQ(thread.join(kSettleMs), WAIT_OBJECT_0);
  EXPECT_TRUE(eventually([&] { return ran.load() == 200; }));
  EXPECT_TRUE(pool.Stop(kSettleMs));
}

TEST_F(WorkerPoolTest, TheServicePoolIsOneInstanceStartedWithTwoAndThirtyTwo) {
  WorkerPool& pool = WorkerPool::instance();
  EXPECT_EQ(&pool, &WorkerPool::instance());
  EXPECT_EQ(pool.stats().minimum, 2u);
  // This is only a lower bound, because dedicated tasks raise the maximum, as the 33 in the
  // dedicated-task test shows.
  EXPECT_GE(pool.stats().maximum, 32u);
}

}  // namespace
