// The work-item pool. One lock guards the queue and both worker lists: the pool hands out a
// handful of tasks per update, so a single lock is simpler to reason about than three and
// costs nothing measurable. Every wait of a pool thread also wakes on stop.
#include "service/pool/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "os/clock.h"
#include "os/thread.h"
#include "service/worker/tracing.h"

namespace {

struct PoolTask {
  PoolTaskFunction function;
  void* argument = nullptr;
  PoolCompletion completion;
  bool dedicated = false;
};

struct PoolWorker {
  os::Thread thread;            // joined by whoever retires or stops the worker, never twice
  bool stop = false;            // leave the loop (under the pool's lock)
  bool hasTask = false;         // `task` holds work handed over by the dispatcher
  bool running = false;         // handed work and not yet parked
  PoolTask task;
  std::condition_variable wake;
};

using WorkerPtr = std::shared_ptr<PoolWorker>;

}  // namespace

struct WorkerPool::Core : std::enable_shared_from_this<WorkerPool::Core> {
  mutable std::mutex lock;
  std::condition_variable dispatcherWake;
  mutable std::condition_variable dispatcherIdle;
  std::uint64_t pendingWakeups = 0;  // "work may be available" notes not yet handled
  bool stopping = false;
  std::deque<PoolTask> queue;
  std::list<WorkerPtr> idle;
  std::list<WorkerPtr> busy;
  std::uint64_t minimum = 2;
  std::uint64_t maximum = 4;
  std::uint64_t extraWorkers = 0;
  std::uint64_t retiredWorkers = 0;
  os::Thread dispatcher;

  // Starts a worker thread (it waits for its first task). Null when the platform refused.
  // Called with the lock held; the new thread blocks on it until the caller lets go.
  WorkerPtr createWorkerLocked() {
    auto worker = std::make_shared<PoolWorker>();
    std::shared_ptr<Core> self = shared_from_this();
    if (os::Thread::start([self, worker] { self->workerLoop(worker); }, worker->thread) !=
        ERROR_SUCCESS) {
      WriteTraceLine("WorkerPool : worker thread could not be created\n");
      return nullptr;
    }
    return worker;
  }

  void wakeDispatcherLocked() {
    ++pendingWakeups;
    dispatcherWake.notify_one();
  }

  // Picks a worker for the task by the growth rules; null when none may be used now.
  WorkerPtr chooseWorkerLocked(const PoolTask& task, std::size_t waiting) {
    if (task.dedicated && minimum >= idle.size()) {
      if (WorkerPtr worker = createWorkerLocked()) {
        ++extraWorkers;
        ++maximum;
        return worker;
      }
    }
    if (!idle.empty()) {
      WorkerPtr worker = idle.front();
      idle.pop_front();
      return worker;
    }
    WorkerPtr worker;
    if (busy.size() + idle.size() < maximum) worker = createWorkerLocked();
    if (!worker && waiting > kOverflowQueueLength) {
      worker = createWorkerLocked();
      ++maximum;  // raised even when the thread could not be made: the queue is too long
    }
    return worker;
  }

  void dispatcherLoop() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      if (pendingWakeups == 0) dispatcherIdle.notify_all();
      dispatcherWake.wait(guard, [this] { return stopping || pendingWakeups > 0; });
      if (stopping) break;
      --pendingWakeups;
      if (queue.empty()) continue;
      const std::size_t waiting = queue.size();  // counting the task about to be taken
      PoolTask task = std::move(queue.front());
      queue.pop_front();
      WorkerPtr worker = chooseWorkerLocked(task, waiting);
      if (!worker) {
        // Waits at the front for the next wake-up (a worker handing itself back sends one).
        queue.push_front(std::move(task));
        continue;
      }
      worker->task = std::move(task);
      worker->hasTask = true;
      worker->running = true;
      busy.push_back(worker);
      worker->wake.notify_one();
    }
    dispatcherIdle.notify_all();
  }

  void workerLoop(const WorkerPtr& self) {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      self->wake.wait(guard, [&] { return self->stop || self->hasTask; });
      if (self->stop && !self->hasTask) return;
      PoolTask task = std::move(self->task);
      self->task = PoolTask{};
      self->hasTask = false;
      guard.unlock();
      runTask(task);
      task = PoolTask{};  // what the task captured goes before the next one starts
      guard.lock();
      if (stopping || self->stop) return;
      // Drain the queue before parking, so a burst is served by the workers already running.
      if (!queue.empty()) {
        self->task = std::move(queue.front());
        queue.pop_front();
        self->hasTask = true;
        continue;
      }
      std::vector<WorkerPtr> retired = handBackLocked(self);
      if (!retired.empty()) {
        guard.unlock();
        for (const WorkerPtr& worker : retired) worker->thread.join(INFINITE);
        guard.lock();
      }
    }
  }

  static void runTask(PoolTask& task) {
    DWORD result = 0;
    try {
      if (task.function) result = task.function(task.argument);
      if (task.completion) task.completion(result);
    } catch (const std::exception& error) {
      WriteTraceLine("WorkerPool : task failed: %s\n", error.what());
    } catch (...) {
      WriteTraceLine("WorkerPool : task failed\n");
    }
  }

  // Parks the worker as idle, trims the idle list when too many idle, and wakes the
  // dispatcher for tasks that were queued while no worker was free. Returns the workers
  // retired here, for the caller to join without the lock.
  std::vector<WorkerPtr> handBackLocked(const WorkerPtr& self) {
    self->running = false;
    idle.push_back(self);
    busy.remove(self);
    std::vector<WorkerPtr> retired;
    if (maximum != 0 && static_cast<double>(idle.size()) > 0.8 * static_cast<double>(maximum)) {
      std::size_t count = idle.size() / 2;
      // From the end of the list, never the calling worker: it would wait for itself.
      for (auto it = idle.end(); count > 0 && it != idle.begin();) {
        --it;
        if (*it == self) continue;
        (*it)->stop = true;
        (*it)->wake.notify_one();
        retired.push_back(*it);
        it = idle.erase(it);
        --count;
        ++retiredWorkers;
      }
    }
    wakeDispatcherLocked();
    return retired;
  }
};

WorkerPool::WorkerPool(std::uint64_t minimum, std::uint64_t maximum)
    : core_(std::make_shared<Core>()) {
  const std::uint64_t effectiveMinimum = std::max<std::uint64_t>(minimum, 2);
  std::lock_guard<std::mutex> guard(core_->lock);
  core_->minimum = effectiveMinimum;
  core_->maximum = std::max<std::uint64_t>(maximum, 2 * effectiveMinimum);
  for (std::uint64_t i = 0; i < effectiveMinimum; ++i)
    if (WorkerPtr worker = core_->createWorkerLocked()) core_->idle.push_back(worker);
  std::shared_ptr<Core> core = core_;
  if (os::Thread::start([core] { core->dispatcherLoop(); }, core_->dispatcher) != ERROR_SUCCESS)
    WriteTraceLine("WorkerPool : dispatcher thread could not be created\n");
}

WorkerPool::~WorkerPool() { Stop(kDestroyWaitMs); }

WorkerPool& WorkerPool::instance() {
  static WorkerPool* const pool = new WorkerPool(2, 32);
  return *pool;
}

BOOL WorkerPool::Submit(PoolTaskFunction function, void* argument, PoolCompletion completion,
                        BOOL dedicated) {
  PoolTask task{std::move(function), argument, std::move(completion), dedicated != 0};
  std::lock_guard<std::mutex> guard(core_->lock);
  if (core_->stopping) return 0;
  core_->queue.push_back(std::move(task));
  core_->wakeDispatcherLocked();
  return 1;
}

bool WorkerPool::Stop(DWORD waitMs) {
  std::vector<WorkerPtr> workers;
  std::deque<PoolTask> dropped;
  os::Thread dispatcher;
  {
    std::lock_guard<std::mutex> guard(core_->lock);
    if (!core_->stopping) {
      core_->stopping = true;
      dropped.swap(core_->queue);
      core_->dispatcherWake.notify_all();
    }
    for (const WorkerPtr& worker : core_->idle) {
      worker->stop = true;
      worker->wake.notify_one();
    }
    workers.assign(core_->idle.begin(), core_->idle.end());
    workers.insert(workers.end(), core_->busy.begin(), core_->busy.end());
    for (const WorkerPtr& worker : workers) {
      worker->stop = true;
      worker->wake.notify_one();
    }
    dispatcher = std::move(core_->dispatcher);
  }
  dropped.clear();  // what the dropped tasks captured goes without the lock

  const std::uint64_t start = os::tickCountMs();
  auto left = [&]() -> DWORD {
    const std::uint64_t spent = os::tickCountMs() - start;
    return spent >= waitMs ? 0 : static_cast<DWORD>(waitMs - spent);
  };
  bool allEnded = true;
  if (dispatcher.valid() && dispatcher.join(left()) != WAIT_OBJECT_0) allEnded = false;
  for (const WorkerPtr& worker : workers) {
    // Taken out under the lock so no other thread joins it; a worker still busy is let go
    // (the thread keeps the pool's state alive until its task returns).
    os::Thread thread;
    {
      std::lock_guard<std::mutex> guard(core_->lock);
      thread = std::move(worker->thread);
    }
    if (thread.valid() && thread.join(left()) != WAIT_OBJECT_0) {
      allEnded = false;
      thread.detach();
    }
  }
  return allEnded;
}

WorkerPool::Stats WorkerPool::stats() const {
  std::lock_guard<std::mutex> guard(core_->lock);
  Stats stats;
  stats.idleWorkers = core_->idle.size();
  stats.busyWorkers = core_->busy.size();
  stats.queuedTasks = core_->queue.size();
  stats.minimum = core_->minimum;
  stats.maximum = core_->maximum;
  stats.extraWorkers = core_->extraWorkers;
  stats.retiredWorkers = core_->retiredWorkers;
  return stats;
}

bool WorkerPool::waitDispatcherIdle(DWORD waitMs) const {
  std::unique_lock<std::mutex> guard(core_->lock);
  return core_->dispatcherIdle.wait_for(
      guard, std::chrono::milliseconds(os::scaledMilliseconds(waitMs)),
      [this] { return core_->pendingWakeups == 0 || core_->stopping; });
}
