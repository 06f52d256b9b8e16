// The process snapshot of this machine root: listing, finding by executable name, opening
// and terminating by id.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "os/posix/process_internal.h"
#include "common/text_conversion.h"

namespace os {

namespace {

// The ids of every process /proc shows, ascending.
std::vector<pid_t> allProcessIds() {
  std::vector<pid_t> ids;
  DIR* proc = ::opendir("/proc");
  if (!proc) return ids;
  while (struct dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    if (*name < '1' || *name > '9') continue;
    char* end = nullptr;
    long id = std::strtol(name, &end, 10);
    if (*end == '\0' && id > 0 && id <= INT_MAX) ids.push_back(static_cast<pid_t>(id));
  }
  ::closedir(proc);
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool validProcessId(std::uint32_t pid) { return pid != 0 && pid <= static_cast<std::uint32_t>(INT_MAX); }

// A handle on a process of this machine root that this process did not start. The pidfd is
// taken first and the checks made after, so a reused id cannot slip in between.
std::shared_ptr<Process::Impl> openForeign(pid_t pid) {
  int pidfd = detail::openPidfd(pid);
  if (pidfd < 0) return nullptr;
  auto impl = std::make_shared<Process::Impl>(pid, pidfd, false);
  if (!detail::processBelongsToThisMachine(pid) || impl->refresh()) return nullptr;
  return impl;
}

std::shared_ptr<Process::Impl> openAny(std::uint32_t pid) {
  if (!validProcessId(pid)) return nullptr;
  auto hostPid = static_cast<pid_t>(pid);
  if (auto child = detail::findChild(hostPid)) {
    // A child started for another machine root is not seen from this one.
    return detail::isThisMachineRoot(child->childMachineRoot) ? child : nullptr;
  }
  return openForeign(hostPid);
}

}  // namespace

DWORD Process::open(std::uint32_t pid, Process& out) {
  auto impl = openAny(pid);
  if (!impl) return ERROR_INVALID_PARAMETER;
  out = Process();
  out.pid_ = pid;
  out.impl_ = std::move(impl);
  return ERROR_SUCCESS;
}

std::vector<ProcessEntry> listProcesses() {
  std::vector<ProcessEntry> entries;
  std::string baseName;
  for (pid_t pid : allProcessIds()) {
    if (!detail::processExecutableBaseName(pid, baseName)) continue;
    if (!detail::processBelongsToThisMachine(pid)) continue;
    entries.push_back({static_cast<std::uint32_t>(pid),
                       text::utf8ToWide(detail::windowsExecutableName(baseName))});
  }
  return entries;
}

std::vector<std::uint32_t> findProcessesByName(const std::wstring& exeName) {
  std::vector<std::uint32_t> found;
  const std::string wanted = text::wideToUtf8(exeName);
  if (wanted.empty()) return found;
  std::string baseName;
  for (pid_t pid : allProcessIds()) {
    if (!detail::processExecutableBaseName(pid, baseName)) continue;
    if (baseName != wanted && detail::windowsExecutableName(baseName) != wanted) continue;
    if (detail::processBelongsToThisMachine(pid)) found.push_back(static_cast<std::uint32_t>(pid));
  }
  return found;
}

DWORD terminateProcess(std::uint32_t pid, DWORD exitCode) {
  auto impl = openAny(pid);
  if (!impl) return ERROR_INVALID_PARAMETER;
  return impl->terminate(exitCode);
}

}  // namespace os
