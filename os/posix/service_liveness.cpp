/*
 * Decides whether a service's process still runs by comparing the start time saved for a pid with
 * the one /proc reports now, so a reused pid does not pass for the old process. refreshRecord
 * applies that check to a record read earlier. When the record looks stale, it decides again on
 * the latest copy inside updateRecord: a service whose process is gone becomes stopped with
 * ERROR_PROCESS_ABORTED, and a stopped one marked for delete leaves the table. setStopped clears a
 * record's process fields and unlinks its run's control socket.
 */
#include "os/posix/service_liveness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "os/posix/service_table.h"

namespace os::scm {

namespace {

// Reads until end of file, keeping what was read if a read fails for a reason other than EINTR. An
// empty file counts as failure.
bool readSmallFile(const std::string& path, std::string& content) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content.clear();
  char buffer[1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return !content.empty();
}

// Until the service process exists, only the starter process can be checked.
bool isRunning(const ServiceRecord& record) {
  if (record.processId != 0) return processRunning(record.processId, record.processStart);
  return processRunning(record.starterId, record.starterStart);
}

}  // namespace

std::uint64_t processStartTime(std::uint32_t pid) {
  if (pid == 0) return 0;
  std::string stat;
  // No /proc entry means no such process, which is reported as 0.
  if (!readSmallFile("/proc/" + std::to_string(pid) + "/stat", stat)) return 0;
  // "PID (COMMAND) STATE PPID ..." where COMMAND may hold blanks and parentheses; the start
  // time is field 22, the 20th after the command.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  char state = stat[close + 2];
  // Zombie and dead states count as ended even though the entry still exists.
  if (state == 'Z' || state == 'X' || state == 'x') return 0;
  std::string_view rest = std::string_view(stat).substr(close + 2);
  // rest starts at field 3, the state. Each pass drops one field, 19 in all, leaving field 22 in
  // front; from_chars stops at the next blank.
  for (int field = 3; field < 22; ++field) {
    std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return 0;
    rest.remove_prefix(blank + 1);
  }
  std::uint64_t start = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), start);
  if (error != std::errc()) return 0;
  // A process started in the boot's first tick still needs a value that means "running".
  return start + 1;
}

bool processRunning(std::uint32_t pid, std::uint64_t startTime) {
  // Comparing start times as well as pids keeps a reused pid from passing for the old process.
  return pid != 0 && startTime != 0 && processStartTime(pid) == startTime;
}

void setStopped(ServiceRecord& record, DWORD win32ExitCode, DWORD serviceExitCode) {
  if (record.runId != 0) {
    ::unlink((runDirectory() + "/" + controlSocketName(record.runId)).c_str());
  }
  record.status.dwCurrentState = SERVICE_STOPPED;
  record.status.dwControlsAccepted = 0;
  record.status.dwWin32ExitCode = win32ExitCode;
  record.status.dwServiceSpecificExitCode = serviceExitCode;
  record.status.dwCheckPoint = 0;
  record.status.dwWaitHint = 0;
  record.processId = 0;
  record.processStart = 0;
  record.starterId = 0;
  record.starterStart = 0;
  record.arguments.clear();
}

DWORD refreshRecord(ServiceRecord& record, bool& removed) {
  removed = false;
  // Only records that may need a change take the update path: a stopped one marked for delete, or
  // an unstopped one whose process is gone.
  const bool stale = record.status.dwCurrentState == SERVICE_STOPPED ? record.markedForDelete
                                                                     : !isRunning(record);
  if (!stale) return ERROR_SUCCESS;
  ServiceRecord latest;
  DWORD result = updateRecord(record.id, [&](ServiceRecord& current, bool& remove) {
    // Another process may have changed it since it was read: decide on the latest.
    if (current.status.dwCurrentState != SERVICE_STOPPED && !isRunning(current))
      setStopped(current, ERROR_PROCESS_ABORTED, 0);
    remove = current.status.dwCurrentState == SERVICE_STOPPED && current.markedForDelete;
    latest = current;
    return ERROR_SUCCESS;
  });
  // ERROR_FILE_NOT_FOUND means another caller already removed the record. Both that case and a
  // removal here tell the caller the service is gone and return success.
  if (result == ERROR_FILE_NOT_FOUND || (result == ERROR_SUCCESS && latest.markedForDelete &&
                                         latest.status.dwCurrentState == SERVICE_STOPPED)) {
    removed = true;
    if (result == ERROR_SUCCESS) record = latest;
    return ERROR_SUCCESS;
  }
  if (result == ERROR_SUCCESS) record = latest;
  return result;
}

}  // namespace os::scm
