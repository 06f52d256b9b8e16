// Termination requests: the signal handler only writes a byte to a pipe (all it may safely
// do); a thread of its own reads it and calls the program's handler.
#include "os/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "os/posix/errno_map_internal.h"

namespace os {
namespace {

struct Watch {
  std::mutex mutex;
  std::function<void()> handler;
  int pipe[2] = {-1, -1};
  bool started = false;
};

Watch& watch() {
  static Watch* w = new Watch();  // never freed: the watching thread runs until the process ends
  return *w;
}

int g_writeEnd = -1;

void onSignal(int) {
  const int saved = errno;
  const char one = 1;
  [[maybe_unused]] ssize_t n = ::write(g_writeEnd, &one, 1);
  errno = saved;
}

void watchLoop(int readEnd) {
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(readEnd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> lock(watch().mutex);
      handler = watch().handler;
    }
    if (handler) handler();
  }
}

}  // namespace

DWORD watchTerminationRequests(std::function<void()> onRequest) {
  Watch& w = watch();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.handler = std::move(onRequest);
  if (w.started) return ERROR_SUCCESS;
  if (::pipe2(w.pipe, O_CLOEXEC) != 0) return detail::win32FromErrno(errno, ERROR_NOT_ENOUGH_MEMORY);
  g_writeEnd = w.pipe[1];
  try {
    std::thread(watchLoop, w.pipe[0]).detach();
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
    return detail::win32FromErrno(errno, ERROR_INVALID_FUNCTION);
  w.started = true;
  return ERROR_SUCCESS;
}

DWORD requestTermination(std::uint32_t pid) {
  if (pid == 0) return ERROR_INVALID_PARAMETER;
  if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) return detail::win32FromErrno(errno, ERROR_ACCESS_DENIED);
  return ERROR_SUCCESS;
}

}  // namespace os
