// Running a program with its output captured (pipes read until the program ends).
#include "os/process_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "common/text_conversion.h"
#include "os/clock.h"
#include "os/posix/errno_map_internal.h"

// Used as the child's environment when info.environment is not given.
extern char** environ;

namespace os {
namespace {

// Per-stream cap on captured bytes. Output beyond it is still read, so the program never blocks on
// a full pipe, but it is dropped.
constexpr std::size_t kKeepBytes = 1024 * 1024;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

DWORD runProcessCapturingOutput(const ProcessStartInfo& info, DWORD timeoutMs, ProcessOutput& result) {
  result = ProcessOutput{};
  // Running as another user or in another folder is refused rather than ignored.
  if (info.userName || !info.workingDirectory.empty()) return ERROR_NOT_SUPPORTED;
  const std::string path = text::wideToUtf8(info.path);
  if (path.empty() || path[0] != '/') return ERROR_INVALID_PARAMETER;
  if (::access(path.c_str(), X_OK) != 0) return ERROR_FILE_NOT_FOUND;

  // argv[0] is the absolute path; argv points into args, so args must outlive the spawn.
  std::vector<std::string> args = {path};
  for (const std::wstring& a : info.arguments) args.push_back(text::wideToUtf8(a));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  std::vector<char*> envp;
  if (info.environment) {
    envStore = *info.environment;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe ends out of the child, except the two write ends that dup2 installs
  // as descriptors 1 and 2 without that flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return detail::win32FromErrno(errno, ERROR_NOT_ENOUGH_MEMORY);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    closeFd(outPipe[0]);
    closeFd(outPipe[1]);
    return detail::win32FromErrno(errno, ERROR_NOT_ENOUGH_MEMORY);
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(),
                                    info.environment ? envp.data() : environ);
  ::posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must close here, or read would never see end of file and the loop
  // would run to the deadline.
  closeFd(outPipe[1]);
  closeFd(errPipe[1]);
  if (spawned != 0) {
    closeFd(outPipe[0]);
    closeFd(errPipe[0]);
    return detail::win32FromErrno(spawned, ERROR_BAD_FORMAT);
  }

  const bool infinite = timeoutMs == INFINITE;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(infinite ? 0 : scaledMilliseconds(timeoutMs));
  bool timedOut = false;
  char buffer[4096];
  while (outPipe[0] >= 0 || errPipe[0] >= 0) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int wait = -1;
    if (!infinite) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        timedOut = true;
        break;
      }
      // Each poll waits at most a minute, and the time left is recomputed on every pass.
      wait = static_cast<int>(left > 60000 ? 60000 : left);
    }
    const int n = ::poll(fds, 2, wait);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        std::string& sink = i == 0 ? result.out : result.err;
        // Example: with 1,048,000 bytes already kept and 4,096 read, keep is 576, so 576 bytes are
        // appended and the rest are dropped.
        const std::size_t keep = sink.size() < kKeepBytes ? kKeepBytes - sink.size() : 0;
        sink.append(buffer, static_cast<std::size_t>(got) < keep ? static_cast<std::size_t>(got) : keep);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        closeFd(i == 0 ? outPipe[0] : errPipe[0]);
      }
    }
  }
  closeFd(outPipe[0]);
  closeFd(errPipe[0]);
  int status = 0;
  // The streams are closed: the program has ended or is ending. One that closed them and runs
  // on is waited for until the deadline like any other.
  for (;;) {
    // After a timeout the program is killed and then waited for without WNOHANG, so it is reaped
    // before returning.
    if (timedOut) ::kill(pid, SIGKILL);
    const pid_t done = ::waitpid(pid, &status, timedOut ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    // The program is still running with both streams closed. It is checked every 10 ms until the
    // deadline, after which the loop switches to killing.
    if (done == 0) {
      if (!infinite && std::chrono::steady_clock::now() >= deadline) {
        timedOut = true;
        continue;
      }
      ::usleep(10000);
    }
  }
  // A normal exit gives its status; a signal gives SIGNAL_EXIT_CODE_BASE plus the signal number,
  // so a killed run reports base + 9 for SIGKILL.
  if (WIFEXITED(status)) {
    result.exitCode = static_cast<DWORD>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    result.exitCode = SIGNAL_EXIT_CODE_BASE + static_cast<DWORD>(WTERMSIG(status));
  }
  // On a timeout, result still holds the output and exit code gathered before the kill.
  return timedOut ? WAIT_TIMEOUT : ERROR_SUCCESS;
}

}  // namespace os
