/*
 * Runs a single-threaded loop in which one mutex guards the task queue, the timer map and the quit
 * and ended flags. A condition variable wakes run() whenever any of them change. run() runs queued
 * tasks first, in posting order, then fires the earliest due timer, and otherwise sleeps until the
 * next due time or a notification. Tasks and timer handlers run with the lock released, so they
 * may call post, setTimer or postQuit themselves.
 */
#include "notifier/message_loop.h"

#include <chrono>
#include <limits>

#include "os/clock.h"

namespace notifier {

// The completion flag of one invoke(), shared by the caller and the queued wrapper so it lives as
// long as either of them.
struct MessageLoop::Call {
  bool done = false;
};

MessageLoop::MessageLoop() = default;

// Setting ended_ and waking releases an invoke() caller still waiting; its task is cleared unrun,
// so that call returns false.
MessageLoop::~MessageLoop() {
  std::lock_guard<std::mutex> guard(lock_);
  ended_ = true;
  tasks_.clear();
  wake_.notify_all();
}

bool MessageLoop::ended() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

void MessageLoop::setTimerHandler(TimerHandler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  timerHandler_ = std::move(handler);
}

void MessageLoop::setTimer(unsigned timerId, DWORD documentedMs) {
  std::lock_guard<std::mutex> guard(lock_);
  // Setting an id that is already there replaces its period and restarts it from now.
  timers_[timerId] = Timer{documentedMs, os::tickCountMs() + documentedMs};
  wake_.notify_all();
}

void MessageLoop::killTimer(unsigned timerId) {
  std::lock_guard<std::mutex> guard(lock_);
  timers_.erase(timerId);
}

void MessageLoop::post(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(lock_);
  if (ended_) return;
  tasks_.push_back(std::move(task));
  wake_.notify_all();
}

bool MessageLoop::invoke(std::function<void()> task) {
  auto call = std::make_shared<Call>();
  std::unique_lock<std::mutex> guard(lock_);
  if (ended_) return false;
  tasks_.push_back([this, call, task = std::move(task)] {
    task();
    std::lock_guard<std::mutex> done(lock_);
    call->done = true;
    wake_.notify_all();
  });
  wake_.notify_all();
  // Also wakes when the loop ends, so a task dropped unrun returns false instead of waiting
  // forever.
  wake_.wait(guard, [&] { return call->done || ended_; });
  return call->done;
}

void MessageLoop::postQuit(int exitCode) {
  std::lock_guard<std::mutex> guard(lock_);
  // Only the first postQuit chooses the exit code; later calls leave it as it is.
  if (!quit_) exitCode_ = exitCode;
  quit_ = true;
  wake_.notify_all();
}

int MessageLoop::run() {
  std::unique_lock<std::mutex> guard(lock_);
  while (!quit_ && !ended_) {
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      guard.unlock();
      task();
      guard.lock();
      continue;
    }
    const std::uint64_t now = os::tickCountMs();
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (next == timers_.end() || it->second.dueMs < next->second.dueMs) next = it;
    if (next != timers_.end() && next->second.dueMs <= now) {
      // A window timer repeats from the moment it fired, whatever the handler then does.
      const unsigned id = next->first;
      // Rescheduled before the handler runs, so a handler that kills the timer removes it for good
      // and one that sets it again overrides this due time.
      next->second.dueMs = now + next->second.periodMs;
      TimerHandler handler = timerHandler_;
      guard.unlock();
      if (handler) handler(id);
      guard.lock();
      continue;
    }
    if (next == timers_.end()) {
      wake_.wait(guard);
    } else {
      const std::uint64_t left = next->second.dueMs - now;
      // The wait is clamped below the DWORD maximum before scaling, e.g. 0x100000000 ms left
      // becomes 0xFFFFFFFE.
      const DWORD documented =
          left >= std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max() - 1 : static_cast<DWORD>(left);
      wake_.wait_for(guard, std::chrono::milliseconds(os::scaledMilliseconds(documented)));
    }
  }
  // Marking the end here makes a later post() drop its task and invoke() refuse.
  ended_ = true;
  tasks_.clear();
  timers_.clear();
  wake_.notify_all();
  return exitCode_;
}

}  // namespace notifier
