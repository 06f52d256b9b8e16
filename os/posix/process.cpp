/*
 * Implements the handle state behind os::Process. Each Impl holds a pidfd and, for a process
 * started here, the wait status once it is reaped. refreshLocked, run under lock_, is the one
 * place that decides whether the process ended, and waitReal, exitCode and terminate all go
 * through it. The public Process methods scale timeouts, forward to Impl, and call
 * detail::childEnded once they see a child end.
 */
#include "os/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>

#include "os/clock.h"
#include "os/posix/process_internal.h"

namespace os {

Process::Impl::Impl(pid_t pid, int pidfd, bool child) : pid(pid), pidfd(pidfd), child(child) {}

Process::Impl::~Impl() {
  if (pidfd >= 0) ::close(pidfd);
}

bool Process::Impl::refresh() {
  std::lock_guard<std::mutex> guard(lock_);
  return refreshLocked();
}

bool Process::Impl::refreshLocked() {
  // ended_ never goes back to false, so a reaped child is not passed to waitpid again.
  if (ended_) return true;
  if (child) {
    int status = 0;
    pid_t reaped;
    do {
      // WNOHANG keeps refresh from blocking: a result of 0 means still running, and EINTR is
      // retried.
      reaped = ::waitpid(pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid) {
      waitStatus_ = status;
      ended_ = true;
    } else if (reaped < 0) {
      // Someone reaped it behind our back (SIGCHLD ignored); it ended, its code is lost.
      ended_ = true;
    }
    return ended_;
  }
  struct pollfd ready {pidfd, POLLIN, 0};
  // A pidfd polls readable once its process has exited, so a zero-timeout poll tests for the end
  // without blocking.
  if (::poll(&ready, 1, 0) > 0) ended_ = true;
  return ended_;
}

DWORD Process::Impl::waitReal(std::uint64_t realMs) {
  using Clock = std::chrono::steady_clock;
  const bool forever = realMs == std::numeric_limits<std::uint64_t>::max();
  const auto deadline = forever ? Clock::time_point::max()
                                : Clock::now() + std::chrono::milliseconds(realMs);
  for (;;) {
    if (refresh()) return WAIT_OBJECT_0;
    int slice = -1;
    if (!forever) {
      // ceil keeps the loop from timing out early: 0.3 ms left becomes a 1 ms slice instead of 0.
      // The slice is then capped at INT_MAX for poll.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return WAIT_TIMEOUT;
      slice = static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
    }
    struct pollfd ready {pidfd, POLLIN, 0};
    // A readable pidfd ends the poll, and the next refresh confirms the end and reaps a child;
    // EINTR just loops.
    int result = ::poll(&ready, 1, slice);
    if (result < 0 && errno != EINTR) return WAIT_FAILED;
  }
}

DWORD Process::Impl::exitCode(DWORD& code) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!refreshLocked()) {
    code = STILL_ACTIVE;
    return ERROR_SUCCESS;
  }
  if (waitStatus_) {
    int status = *waitStatus_;
    // A normal exit gives its status. A SIGKILL after terminate gives the code passed to
    // terminate. Any other signal gives SIGNAL_EXIT_CODE_BASE plus its number, e.g. SIGTERM (15)
    // gives base + 15.
    if (WIFEXITED(status)) {
      code = static_cast<DWORD>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && terminateRequested_) {
      code = requestedExitCode_;
    } else if (WIFSIGNALED(status)) {
      code = SIGNAL_EXIT_CODE_BASE + static_cast<DWORD>(WTERMSIG(status));
    } else {
      code = SIGNAL_EXIT_CODE_BASE;
    }
    return ERROR_SUCCESS;
  }
  // A process not started here has no wait status, so only a terminate through this handle
  // supplies its code.
  if (terminateRequested_) {
    code = requestedExitCode_;
    return ERROR_SUCCESS;
  }
  // Only a parent learns how a process ended.
  return ERROR_NOT_SUPPORTED;
}

DWORD Process::Impl::terminate(DWORD exitCode) {
  std::lock_guard<std::mutex> guard(lock_);
  // Windows refuses to terminate a process that already ended.
  if (refreshLocked()) return ERROR_ACCESS_DENIED;
  if (detail::signalPidfd(pidfd, SIGKILL) != 0)
    return errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
  // Only the first terminate's code is kept; a second call signals again but leaves the code
  // unchanged.
  if (!terminateRequested_) {
    terminateRequested_ = true;
    requestedExitCode_ = exitCode;
  }
  return ERROR_SUCCESS;
}

Process::Process(Process&& other) noexcept
    : pid_(other.pid_), impl_(std::move(other.impl_)) {
  other.pid_ = 0;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    pid_ = other.pid_;
    impl_ = std::move(other.impl_);
    other.pid_ = 0;
  }
  return *this;
}

Process::~Process() = default;

DWORD Process::wait(DWORD timeoutMs) {
  if (!impl_) return WAIT_FAILED;
  // The timeout is scaled by the clock layer. INFINITE is mapped to the for-ever value after
  // scaling, so it never becomes a finite wait.
  std::uint64_t real = scaledMilliseconds(timeoutMs);
  if (timeoutMs == INFINITE) real = std::numeric_limits<std::uint64_t>::max();
  const DWORD result = impl_->waitReal(real);
  // The call that saw the child end reaps it and leaves no reaper thread behind.
  if (result == WAIT_OBJECT_0) detail::childEnded(impl_);
  return result;
}

DWORD Process::exitCode(DWORD& code) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  const DWORD result = impl_->exitCode(code);
  // Only a definite end is reported to the child table, never STILL_ACTIVE.
  if (result == ERROR_SUCCESS && code != STILL_ACTIVE) detail::childEnded(impl_);
  return result;
}

DWORD Process::terminate(DWORD exitCode) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  return impl_->terminate(exitCode);
}

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace os
