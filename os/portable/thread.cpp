// Joinable-with-a-bound threads on std::thread, the same on every platform. Each backend adds
// only the id of the calling thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "os/clock.h"
#include "os/thread.h"

namespace os {

// Shared by the Thread object and the running lambda, so the lambda can still mark itself finished
// after its Thread was detached or destroyed; finished is read and written only under lock.
struct Thread::State {
  std::thread thread;
  std::mutex lock;
  std::condition_variable ended;
  bool finished = false;
};

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The thread this object held is let go first: joined if it is done, otherwise left running.
    detach();
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() { detach(); }

DWORD Thread::start(std::function<void()> body, Thread& out) {
  auto state = std::make_shared<State>();
  try {
    // state is captured by value, which keeps State alive for the thread's whole run.
    state->thread = std::thread([state, body = std::move(body)]() mutable {
      body();
      body = nullptr;  // release what the body captured before the joiner is told
      std::lock_guard<std::mutex> guard(state->lock);
      state->finished = true;
      state->ended.notify_all();
    });
  } catch (const std::system_error&) {
    // std::thread reports a failure to create the thread this way, and out is left untouched.
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // Assigning a fresh Thread first lets go of whatever out held, through operator=.
  out = Thread();
  out.state_ = std::move(state);
  return ERROR_SUCCESS;
}

DWORD Thread::join(DWORD timeoutMs) {
  if (!state_) return WAIT_FAILED;
  {
    std::unique_lock<std::mutex> guard(state_->lock);
    auto isFinished = [this] { return state_->finished; };
    // Waits on the flag rather than on std::thread::join, which has no time-out.
    if (timeoutMs == INFINITE) {
      state_->ended.wait(guard, isFinished);
    } else {
      auto limit = std::chrono::milliseconds(scaledMilliseconds(timeoutMs));
      if (!state_->ended.wait_for(guard, limit, isFinished)) return WAIT_TIMEOUT;
    }
  }
  // Once finished is set, the thread has only its unlock left, so this join returns promptly.
  if (state_->thread.joinable()) state_->thread.join();
  state_.reset();
  return WAIT_OBJECT_0;
}

void Thread::detach() {
  if (!state_) return;
  if (state_->thread.joinable()) {
    // A finished thread is joined at once; a running one is detached, because destroying a
    // joinable std::thread ends the program.
    if (finished())
      state_->thread.join();
    else
      state_->thread.detach();
  }
  state_.reset();
}

bool Thread::finished() const {
  if (!state_) return true;
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->finished;
}

}  // namespace os
