#pragma once
// Threads that can be joined with a bound.
#include <functional>
#include <memory>

#include "common/win32_types.h"

namespace os {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&&) noexcept;
  ~Thread();  // a thread still running is detached; its body must not outlive what it uses

  // Starts the body on a new thread. ERROR_SUCCESS, or ERROR_NOT_ENOUGH_MEMORY when the
  // platform refused a thread.
  static DWORD start(std::function<void()> body, Thread& out);

  bool valid() const { return state_ != nullptr; }

  // Waits at most timeoutMs (documented, scaled) for the body to end and joins it:
  // WAIT_OBJECT_0 when it ended, WAIT_TIMEOUT when it still runs, WAIT_FAILED when empty.
  DWORD join(DWORD timeoutMs);

  // Lets the thread run on its own.
  void detach();

  bool finished() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// An id of the calling thread, for logs.
unsigned long currentThreadId();

}  // namespace os
