// Process file descriptors. Called as system calls: this C library's <sys/pidfd.h> declares
// its wrappers without C linkage, so C++ code cannot link against them.
#include <sys/syscall.h>
#include <unistd.h>

#include "os/posix/process_internal.h"

namespace os::detail {

int openPidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

int signalPidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

}  // namespace os::detail
