#pragma once
// The process-wide pool of worker threads for work that must not block its caller: the
// clean-up of the flash log folder and the service's end of the notification pipe.
//
// A dispatcher thread hands each submitted task to an idle worker, creates workers on demand
// up to a maximum, and a worker that finishes a task takes the next queued one itself. A task
// that will block for a long time ("dedicated") gets a worker of its own, so it never eats
// into the workers that short tasks need. docs/worker-pool.md describes the rules.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/win32_types.h"

// A task's body: takes its argument and returns a 32-bit result.
using PoolTaskFunction = std::function<DWORD(void*)>;
// Called on the worker's thread with the body's result; may be empty.
using PoolCompletion = std::function<void(DWORD)>;

class WorkerPool {
 public:
  // The effective minimum is max(minimum, 2); the effective maximum max(maximum, 2 * minimum).
  // Starts `minimum` idle workers and the dispatcher.
  WorkerPool(std::uint64_t minimum, std::uint64_t maximum);
  // Stop(kDestroyWaitMs).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The service's pool (2, 32). Built on first use and never destroyed: a dedicated task may
  // run up to the end of the process.
  static WorkerPool& instance();

  // Queues the task (first in, first out) and wakes the dispatcher. 1, or 0 once the pool is
  // stopped (the task is then dropped, never run).
  BOOL Submit(PoolTaskFunction function, void* argument, PoolCompletion completion,
              BOOL dedicated);

  // Stops dispatching, drops the queued tasks, ends the idle workers and waits at most
  // `waitMs` (documented, scaled) for the dispatcher and for workers still running a task.
  // True when every thread of the pool has ended. A task that is still running then finishes
  // on its own; the state it needs stays alive until it has.
  bool Stop(DWORD waitMs);

  struct Stats {
    std::size_t idleWorkers = 0;
    std::size_t busyWorkers = 0;
    std::size_t queuedTasks = 0;
    std::uint64_t minimum = 0;
    std::uint64_t maximum = 0;
    std::uint64_t extraWorkers = 0;  // created for dedicated tasks
    std::uint64_t retiredWorkers = 0;
  };
  Stats stats() const;

  // Waits (documented ms, scaled) until the dispatcher has handled every wake-up it was sent;
  // false on time-out. Lets a caller look at the pool after a burst without guessing a delay.
  bool waitDispatcherIdle(DWORD waitMs) const;

  static constexpr DWORD kDestroyWaitMs = 2000;
  // More tasks than this waiting while every worker is busy create a worker beyond the maximum.
  static constexpr std::size_t kOverflowQueueLength = 20;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};
