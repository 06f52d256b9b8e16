// What /proc tells about a process: its executable, whether it still runs, its machine root.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "os/machine.h"
#include "os/posix/process_internal.h"
#include "common/text_conversion.h"

namespace os::detail {

namespace {

// The root a process uses when SKERRY_MACHINE_ROOT is not in its environment; must stay the
// same as os::machineRoot()'s default.
constexpr const char* kDefaultMachineRoot = "/var/lib/skerry/machine";
constexpr const char* kRootVariable = "SKERRY_MACHINE_ROOT=";

std::string procPath(pid_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

bool readProcFile(const std::string& path, std::string& content) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content.clear();
  char buffer[4096];
  bool ok = true;
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

std::string normalisedRoot(std::string root) {
  if (root.empty()) root = kDefaultMachineRoot;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// The state letter of /proc/PID/stat, after the command name in parentheses (which may itself
// hold parentheses and blanks).
char processState(pid_t pid) {
  std::string stat;
  if (!readProcFile(procPath(pid, "stat"), stat)) return 0;
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

// The executable as a full host path, from /proc/PID/exe. False for a kernel thread, a
// zombie's missing link or a process we may not inspect.
bool processExecutablePath(pid_t pid, std::string& path) {
  std::string link = procPath(pid, "exe");
  std::string target(4096, '\0');
  ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return false;
  target.resize(static_cast<std::size_t>(length));
  // A program whose file was replaced (an update) still runs under its name.
  static constexpr char kDeleted[] = " (deleted)";
  const std::size_t deletedLength = sizeof kDeleted - 1;
  if (target.size() > deletedLength &&
      target.compare(target.size() - deletedLength, deletedLength, kDeleted) == 0 &&
      ::access(target.c_str(), F_OK) != 0)
    target.resize(target.size() - deletedLength);
  if (target.empty() || target.front() != '/') return false;
  path = std::move(target);
  return true;
}

}  // namespace

bool processExecutableBaseName(pid_t pid, std::string& baseName) {
  std::string path;
  if (!processExecutablePath(pid, path)) return false;
  baseName = path.substr(path.rfind('/') + 1);
  return !baseName.empty();
}

bool processBelongsToThisMachine(pid_t pid) {
  if (pid == ::getpid()) return true;
  char state = processState(pid);
  if (state == 0 || state == 'Z' || state == 'X' || state == 'x') return false;
  std::string environment;
  if (!readProcFile(procPath(pid, "environ"), environment)) return false;
  std::string root;
  const std::size_t prefixLength = std::strlen(kRootVariable);
  std::size_t start = 0;
  while (start < environment.size()) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(start, prefixLength, kRootVariable) == 0 &&
        end - start >= prefixLength) {
      root = environment.substr(start + prefixLength, end - start - prefixLength);
      break;
    }
    start = end + 1;
  }
  return isThisMachineRoot(root);
}

bool isThisMachineRoot(const std::string& rootVariable) {
  return normalisedRoot(rootVariable) == normalisedRoot(os::machineRoot());
}

std::string windowsExecutableName(const std::string& hostBaseName) {
  static constexpr char kExe[] = ".exe";
  if (hostBaseName.size() >= 4 && hostBaseName.compare(hostBaseName.size() - 4, 4, kExe) == 0)
    return hostBaseName;
  return hostBaseName + kExe;
}

}  // namespace os::detail

namespace os {

bool processImagePath(std::uint32_t pid, std::wstring& path) {
  const auto hostPid = static_cast<pid_t>(pid);
  std::string hostPath;
  if (pid == 0 || hostPid <= 0 || !detail::processExecutablePath(hostPid, hostPath)) return false;
  char state = detail::processState(hostPid);
  if (state == 0 || state == 'Z' || state == 'X' || state == 'x') return false;
  path = text::utf8ToWide(hostPath);
  return true;
}

bool processUserId(std::uint32_t pid, std::uint32_t& uid) {
  if (pid == 0) return false;
  auto hostPid = static_cast<pid_t>(pid);
  std::string status;
  if (hostPid <= 0 || !detail::readProcFile(detail::procPath(hostPid, "status"), status))
    return false;
  // "Uid:\treal\teffective\tsaved\tfs": a process acts as its effective user.
  auto line = status.find("\nUid:");
  if (line == std::string::npos) return false;
  unsigned long real = 0, effective = 0;
  if (std::sscanf(status.c_str() + line + 5, "%lu %lu", &real, &effective) != 2) return false;
  char state = detail::processState(hostPid);
  if (state == 'Z' || state == 'X' || state == 'x') return false;
  uid = static_cast<std::uint32_t>(effective);
  return true;
}

}  // namespace os
