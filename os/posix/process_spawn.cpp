// Process::start: fork and exec the program itself with an argument vector, never a shell.
// Everything the child needs is prepared before fork; between fork and exec the child makes
// only system calls, as a child of a threaded parent must.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "os/file.h"
#include "os/machine.h"
#include "os/posix/environment_list.h"
#include "os/posix/errno_map_internal.h"
#include "os/posix/process_internal.h"
#include "os/posix/user_account.h"
#include "common/text_conversion.h"

namespace os {

namespace {

using detail::hasVariable;
using detail::setVariable;
using detail::variableValue;

// Copied from this process into the child's environment by childEnvironment; its final value is
// also stored in the new child's Impl.
constexpr const char* kMachineRootVariable = "SKERRY_MACHINE_ROOT";
constexpr const char* kTimeScaleVariable = "SKERRY_TIME_SCALE";

// Filled only by lookUpUser. With switchUser false, becomeProgram skips the id calls and the child
// keeps this process's user, group and groups.
struct TargetUser {
  bool switchUser = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string name;
  std::string home;
};

// Which step of the child failed, sent to the parent with errno.
enum class ChildStep : int { switchUser = 1, changeDirectory = 2, exec = 3 };
// Sent whole through the report pipe; the parent decodes it only when the read returns exactly
// sizeof(ChildFailure) bytes.
struct ChildFailure {
  int step;
  int error;
};

// Starts from the caller's list, or from a copy of the current environment. The machine root and
// time scale are then set when this process has a non-empty value, unless the caller's list names
// them: a list without SKERRY_TIME_SCALE, with 2 set here, gives the child SKERRY_TIME_SCALE=2.
std::vector<std::string> childEnvironment(const ProcessStartInfo& info, const TargetUser& user) {
  std::vector<std::string> environment =
      info.environment ? *info.environment : detail::currentEnvironment();
  for (const char* name : {kMachineRootVariable, kTimeScaleVariable}) {
    std::string value = environmentVariable(name);
    if (!value.empty() && !(info.environment && hasVariable(*info.environment, name)))
      setVariable(environment, name, value);
  }
  // Profile variables follow the switched-to user; a value the caller set in its own list wins.
  if (user.switchUser) {
    const std::pair<const char*, const std::string*> profile[] = {
        {"HOME", &user.home}, {"USER", &user.name}, {"LOGNAME", &user.name}};
    for (const auto& [name, value] : profile)
      if (!(info.environment && hasVariable(*info.environment, name)))
        setVariable(environment, name, *value);
  }
  return environment;
}

// An unknown name gives ERROR_NO_SUCH_LOGON_SESSION. The group list is filled only when a switch
// is needed.
DWORD lookUpUser(const std::string& name, TargetUser& user) {
  detail::UserAccount account;
  if (!detail::findUserAccount(name, account)) return ERROR_NO_SUCH_LOGON_SESSION;
  user.uid = account.uid;
  user.gid = account.gid;
  user.name = account.name;
  user.home = account.home;
  // Already that user: nothing to switch, which also needs no privilege.
  user.switchUser = !(user.uid == ::geteuid() && user.gid == ::getegid());
  if (!user.switchUser) return ERROR_SUCCESS;
  // getgrouplist says how many groups there are when the room was too small.
  int count = 32;
  // If the user is in 40 groups, the first call with room 32 fails and sets count to 40; max(40,
  // 64) gives 64, and the next call fits and sets count to 40. Taking the max keeps growing even
  // if count is left unchanged.
  for (;;) {
    user.groups.resize(static_cast<std::size_t>(count));
    int room = count;
    if (::getgrouplist(account.name.c_str(), account.gid, user.groups.data(), &count) >= 0) break;
    count = std::max(count, room * 2);
  }
  // Trims to the number actually filled in, so setgroups gets only real entries.
  user.groups.resize(static_cast<std::size_t>(count));
  return ERROR_SUCCESS;
}

// An embedded NUL would end the string early once passed as a C string.
bool holdsNul(const std::wstring& text) { return text.find(L'\0') != std::wstring::npos; }

// The pointers point into the strings' buffers, so the strings must outlive the vector and stay
// unchanged; the final nullptr ends the list as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  result.reserve(strings.size() + 1);
  for (auto& text : strings) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// errno is read first, before write can change it. _exit skips exit handlers and stdio buffers
// copied from the parent.
[[noreturn]] void failInChild(int reportFd, ChildStep step) {
  ChildFailure failure{static_cast<int>(step), errno};
  [[maybe_unused]] ssize_t ignored = ::write(reportFd, &failure, sizeof failure);
  ::_exit(127);
}

// Runs in the child between fork and exec: system calls only.
[[noreturn]] void becomeProgram(int reportFd, const TargetUser& user, const char* directory,
                                const char* program, char* const* argv, char* const* envp) {
  // The program starts with no blocked or ignored signals, whatever this thread had.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Resets ignored signals too, which exec would otherwise keep ignored.
  for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
  // Groups and gid are set before uid, since after giving up the uid the process may no longer
  // change the others.
  if (user.switchUser) {
    // Raw system calls: the C library's wrappers would try to change every thread's ids.
    if (::syscall(SYS_setgroups, user.groups.size(), user.groups.data()) != 0 ||
        ::syscall(SYS_setresgid, user.gid, user.gid, user.gid) != 0 ||
        ::syscall(SYS_setresuid, user.uid, user.uid, user.uid) != 0)
      failInChild(reportFd, ChildStep::switchUser);
  }
  // Changing directory after the switch checks the directory with the target user's rights.
  if (directory && ::chdir(directory) != 0) failInChild(reportFd, ChildStep::changeDirectory);
  // No handle inheritance: only standard input, output and error reach the program.
  if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    // If close_range fails, each descriptor below the open-file limit is marked close-on-exec one
    // by one. reportFd already carries O_CLOEXEC from pipe2, so it closes exactly when exec
    // succeeds.
    long limit = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < limit; ++fd)
      if (fd != reportFd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  }
  ::execve(program, argv, envp);
  // execve returns only when it failed.
  failInChild(reportFd, ChildStep::exec);
}

// Permission errors while switching user become ERROR_ACCESS_DENIED; other errno values go through
// win32FromErrno with a per-step fallback.
DWORD win32FromChildFailure(const ChildFailure& failure) {
  switch (static_cast<ChildStep>(failure.step)) {
    case ChildStep::switchUser:
      return failure.error == EPERM || failure.error == EACCES
                 ? ERROR_ACCESS_DENIED
                 : detail::win32FromErrno(failure.error, ERROR_ACCESS_DENIED);
    case ChildStep::changeDirectory: return ERROR_DIRECTORY;
    case ChildStep::exec: return detail::win32FromErrno(failure.error, ERROR_BAD_FORMAT);
  }
  // A step number outside the enum.
  return ERROR_INVALID_PARAMETER;
}

}  // namespace

// Checks and converts everything before forking, then waits on the report pipe until the child's
// exec closes it or a failure record arrives.
DWORD Process::start(const ProcessStartInfo& info, Process& out) {
  if (info.path.empty() || holdsNul(info.path) || holdsNul(info.workingDirectory))
    return ERROR_INVALID_PARAMETER;
  std::string program = hostPath(info.path);
  // Only an absolute host path is executed; nothing is searched along PATH.
  if (program.empty() || program.front() != '/') return ERROR_INVALID_PARAMETER;

  // argv[0] is the host program path, followed by each converted argument.
  std::vector<std::string> arguments{program};
  for (const auto& argument : info.arguments) {
    if (holdsNul(argument)) return ERROR_INVALID_PARAMETER;
    arguments.push_back(text::wideToUtf8(argument));
  }

  TargetUser user;
  if (info.userName) {
    DWORD looked = lookUpUser(*info.userName, user);
    if (looked != ERROR_SUCCESS) return looked;
  }
  std::vector<std::string> environment = childEnvironment(info, user);
  for (const auto& entry : environment)
    if (entry.find('\0') != std::string::npos) return ERROR_INVALID_PARAMETER;

  // An empty working directory leaves the child in this process's directory.
  std::string directory = info.workingDirectory.empty() ? std::string() : hostPath(info.workingDirectory);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);

  int report[2];
  // O_CLOEXEC on both ends: a successful exec closes the child's write end, and the parent's read
  // then returns 0.
  if (::pipe2(report, O_CLOEXEC) != 0) return detail::win32FromErrno(errno, ERROR_NOT_ENOUGH_MEMORY);
  pid_t pid = ::fork();
  if (pid < 0) {
    int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return detail::win32FromErrno(error, ERROR_NOT_ENOUGH_MEMORY);
  }
  if (pid == 0) {
    ::close(report[0]);
    becomeProgram(report[1], user, directory.empty() ? nullptr : directory.c_str(),
                  program.c_str(), argv.data(), envp.data());
  }
  ::close(report[1]);
  // The child cannot be reaped before the waitpid below, so pid still names it here.
  int pidfd = detail::openPidfd(pid);

  ChildFailure failure{};
  ssize_t got;
  do {
    // Blocks until the child reports a failure, or its write end closes on exec or _exit.
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);

  // got nonzero means a failure report or a read error; pidfd below 0 means the started child
  // cannot be held.
  if (got != 0 || pidfd < 0) {
    DWORD result = got == static_cast<ssize_t>(sizeof failure) ? win32FromChildFailure(failure)
                                                               : ERROR_NOT_ENOUGH_MEMORY;
    // Only a successful exec leaves a running program, which is killed so none runs untracked.
    if (got == 0) ::kill(pid, SIGKILL);  // started, but we cannot hold it
    int status;
    // Reaps the child in every failure case, so no zombie is left.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) ::close(pidfd);
    return result;
  }

  auto impl = std::make_shared<Impl>(pid, pidfd, true);
  // Records the machine root from the child's final environment.
  impl->childMachineRoot = variableValue(environment, kMachineRootVariable);
  detail::registerChild(impl);
  out = Process();
  out.pid_ = static_cast<std::uint32_t>(pid);
  out.impl_ = std::move(impl);
  return ERROR_SUCCESS;
}

}  // namespace os
