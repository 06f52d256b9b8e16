/*
 * Maps SIGINT, SIGQUIT, SIGHUP and SIGTERM onto console control handlers. The signal handler only
 * writes the signal number into a pipe. A detached dispatcher thread reads that pipe and calls the
 * registered handlers outside signal context. Registration and dispatch share one lock-guarded
 * state that is never destroyed. The first registration that needs catching sets up the pipe, the
 * thread and the signal handlers once. A signal that no handler claims gets its default action
 * back and is raised again.
 */
#include "os/console_control.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "os/system_error.h"

namespace os {
namespace {

constexpr int kCaughtSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// Never destroyed: the dispatcher thread reads it up to the end of the process.
struct Handlers {
  std::mutex lock;
  ConsoleCtrlHandler first = nullptr;
  std::vector<ConsoleCtrlHandler> added;  // in the order they were added
  bool ignoreCtrlC = false;
  bool catching = false;
};
Handlers& handlers() {
  static Handlers* const state = new Handlers();
  return *state;
}

// The signal handler only writes the signal's number here; the dispatcher thread reads it.
int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work happens here: one byte is written, the result is ignored and errno
// is restored for the interrupted code. The write end is non-blocking, so a full pipe drops the
// signal rather than blocking the handler.
void onSignal(int signalNumber) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

DWORD controlTypeOf(int signalNumber) {
  switch (signalNumber) {
    case SIGINT: return CTRL_C_EVENT;
    case SIGQUIT: return CTRL_BREAK_EVENT;
    default: return CTRL_CLOSE_EVENT;
  }
}

void endBySignal(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signalNumber, &action, nullptr);
  ::raise(signalNumber);
}

// Handlers are copied under the lock and called after it is released, so a handler may register or
// remove handlers without deadlocking. The first handler runs first, then the added ones from
// newest to oldest, and the first to return true ends dispatch. A Ctrl-C is dropped before any
// handler while ignoring is on.
void dispatch(int signalNumber) {
  const DWORD controlType = controlTypeOf(signalNumber);
  ConsoleCtrlHandler first;
  std::vector<ConsoleCtrlHandler> added;
  {
    Handlers& h = handlers();
    std::lock_guard<std::mutex> guard(h.lock);
    if (controlType == CTRL_C_EVENT && h.ignoreCtrlC) return;
    first = h.first;
    added = h.added;
  }
  if (first != nullptr && first(controlType)) return;
  for (auto it = added.rbegin(); it != added.rend(); ++it)
    if ((*it)(controlType)) return;
  endBySignal(signalNumber);
}

void dispatcherLoop() {
  for (;;) {
    unsigned char byte = 0;
    // EINTR retries the read, while end of file or any other error ends the thread.
    const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
    if (got == 1) dispatch(byte);
    else if (got < 0 && errno == EINTR) continue;
    else return;
  }
}

// Installs the signal handlers and the dispatcher thread once; called under the lock.
bool startCatching(Handlers& h) {
  if (h.catching) return true;
  // A pipe failure is reported as ERROR_NOT_ENOUGH_MEMORY and catching stays off, so a later
  // registration tries again.
  if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
  std::thread(dispatcherLoop).detach();
  for (int signalNumber : kCaughtSignals) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
  }
  h.catching = true;
  return true;
}

}  // namespace

BOOL SetConsoleCtrlHandler(ConsoleCtrlHandler handler, BOOL add) {
  Handlers& h = handlers();
  std::lock_guard<std::mutex> guard(h.lock);
  // A null handler registers nothing; it only switches the ignoring of Ctrl-C, and it still starts
  // catching.
  if (handler == nullptr) {
    h.ignoreCtrlC = add != 0;
    return startCatching(h) ? 1 : 0;
  }
  if (add) {
    if (!startCatching(h)) return 0;
    h.added.push_back(handler);
    return 1;
  }
  // The search runs from the newest end, so with duplicate registrations only the most recent one
  // is erased. base() of the following reverse iterator points at that element.
  auto it = std::find(h.added.rbegin(), h.added.rend(), handler);
  if (it == h.added.rend()) {
    setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  h.added.erase(std::next(it).base());
  return 1;
}

BOOL SetFirstConsoleCtrlHandler(ConsoleCtrlHandler handler) {
  Handlers& h = handlers();
  std::lock_guard<std::mutex> guard(h.lock);
  h.first = handler;
  if (handler == nullptr) return 1;
  return startCatching(h) ? 1 : 0;
}

BOOL GenerateConsoleCtrlEvent(DWORD controlEvent, DWORD processGroupId) {
  int signalNumber = 0;
  switch (controlEvent) {
    case CTRL_C_EVENT: signalNumber = SIGINT; break;
    case CTRL_BREAK_EVENT: signalNumber = SIGQUIT; break;
    case CTRL_CLOSE_EVENT: signalNumber = SIGTERM; break;
    default: break;
  }
  if (signalNumber == 0 || processGroupId == 0 ||
      ::kill(static_cast<pid_t>(processGroupId), signalNumber) != 0) {
    setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return 1;
}

}  // namespace os
