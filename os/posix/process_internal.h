#pragma once
// Shared pieces of the host process backend: the handle state behind os::Process, the table
// of children this process started, and what /proc tells about other processes.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "os/process.h"

namespace os {

// One process as a handle sees it. The pidfd pins the process, so a signal never reaches
// another process that reused the id.
struct Process::Impl {
  Impl(pid_t pid, int pidfd, bool child);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // True once the process ended; a child is reaped on the way, so it never lingers as a
  // zombie. Safe from any thread.
  bool refresh();
  // Waits at most realMs real milliseconds (UINT64_MAX: for ever) for the end.
  DWORD waitReal(std::uint64_t realMs);
  DWORD exitCode(DWORD& code);
  DWORD terminate(DWORD exitCode);

  const pid_t pid;
  const int pidfd;
  const bool child;  // started by this process, so its wait status can be read
  // A child's SKERRY_MACHINE_ROOT as it was passed at start (empty: the default root).
  std::string childMachineRoot;

 private:
  bool refreshLocked();

  std::mutex lock_;
  bool ended_ = false;
  std::optional<int> waitStatus_;  // a reaped child's status
  bool terminateRequested_ = false;
  DWORD requestedExitCode_ = 0;
};

namespace detail {

// pidfd_open and pidfd_send_signal; -1 with errno set on failure.
int openPidfd(pid_t pid);
int signalPidfd(int pidfd, int signal);

// Children started here and not yet reaped. While any is outstanding a reaper thread reaps
// each one as it ends, so a handle that was closed early leaves no zombie behind.
void registerChild(const std::shared_ptr<Process::Impl>& child);
std::shared_ptr<Process::Impl> findChild(pid_t pid);
// A handle saw its child end: the child leaves the table, and when it was the last one the
// reaper thread has ended before this returns. Nothing for a process we did not start.
void childEnded(const std::shared_ptr<Process::Impl>& child);

// A process's executable file name without folders, from /proc/PID/exe (the 15-character
// comm would cut long names). False for a kernel thread, a zombie or a process we may not
// inspect.
bool processExecutableBaseName(pid_t pid, std::string& baseName);
// True when the process is still alive (not a zombie) and uses this process's machine root.
bool processBelongsToThisMachine(pid_t pid);
// True when a SKERRY_MACHINE_ROOT value (empty: unset) names this process's machine root.
bool isThisMachineRoot(const std::string& rootVariable);

// The name Windows would show for a host executable: "X" becomes "X.exe".
std::string windowsExecutableName(const std::string& hostBaseName);

}  // namespace detail
}  // namespace os
