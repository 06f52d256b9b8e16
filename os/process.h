#pragma once
// Processes: start by absolute path with an argument vector (never through a shell), wait,
// exit code, find by executable name, terminate. On the host a documented program name
// "X.exe" of our own maps to the host file "X", and only processes of the same machine root
// are found or killed, so parallel tests never touch each other's processes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/win32_number.h"
#include "common/win32_types.h"

namespace os {

struct ProcessStartInfo {
  std::wstring path;                       // absolute; Windows-style or host
  std::vector<std::wstring> arguments;     // argv[1..], each passed as it is
  // "NAME=value" entries. Unset: the current environment. The machine root and the time
  // scale of this process are always passed on unless the list sets them.
  std::optional<std::vector<std::string>> environment;
  // Run as this user (CreateProcessAsUser): its groups, group and user, and HOME, USER and
  // LOGNAME unless the list sets them. ERROR_NO_SUCH_LOGON_SESSION for an unknown user,
  // ERROR_ACCESS_DENIED when this process may not act as that user.
  std::optional<std::string> userName;
  std::wstring workingDirectory;           // empty: the current one
};

class Process {
 public:
  Process() = default;
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();  // closes the handle; the process runs on

  // No shell and no handle inheritance: only standard input, output and error are passed on.
  // ERROR_INVALID_PARAMETER for a relative path, ERROR_FILE_NOT_FOUND for a missing program,
  // ERROR_DIRECTORY for a bad working directory.
  static DWORD start(const ProcessStartInfo& info, Process& out);
  // Opens a running process of this machine root by id; ERROR_INVALID_PARAMETER if none.
  // Only for a process this process started is the exit code known after it ended; for any
  // other, exitCode() gives ERROR_NOT_SUPPORTED then (unless this handle terminated it).
  static DWORD open(std::uint32_t pid, Process& out);

  bool valid() const { return pid_ != 0; }
  std::uint32_t pid() const { return pid_; }

  // WAIT_OBJECT_0 when it ended, WAIT_TIMEOUT, or WAIT_FAILED. Documented ms, scaled.
  DWORD wait(DWORD timeoutMs);
  // The exit code once it ended; STILL_ACTIVE (259) while it runs. Host exit codes are
  // 0..255; a process killed by host signal N gives SIGNAL_EXIT_CODE_BASE + N.
  DWORD exitCode(DWORD& code);
  // Kills it at once; its exit code then reads as the given one. ERROR_ACCESS_DENIED when it
  // already ended.
  DWORD terminate(DWORD exitCode);

  struct Impl;

 private:
  std::uint32_t pid_ = 0;
  std::shared_ptr<Impl> impl_;
};

SKERRY_WIN32_NUMBER(DWORD, STILL_ACTIVE, 259);
// Exit code of a process that a host signal ended (not terminate()): base + signal number,
// out of reach of any normal exit code.
inline constexpr DWORD SIGNAL_EXIT_CODE_BASE = 0xC0000000;

std::uint32_t currentProcessId();

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::wstring exeName;   // as Windows would show it: our programs as "X.exe"
};
// The processes of this machine root (SKERRY_MACHINE_ROOT in the environment they were
// started with, the default root when unset), as a process snapshot lists them. A process
// this one may not inspect (another user's, without privilege) is not listed.
std::vector<ProcessEntry> listProcesses();
// Processes whose executable name equals the given one (case-sensitive; "X.exe" matches the
// host program "X").
std::vector<std::uint32_t> findProcessesByName(const std::wstring& exeName);
// Terminates a process of this machine root; ERROR_INVALID_PARAMETER when there is none.
DWORD terminateProcess(std::uint32_t pid, DWORD exitCode);

// The user a process runs as (host uid); false when the process is gone.
bool processUserId(std::uint32_t pid, std::uint32_t& uid);

// Who a process is, for a peer that must be one particular program run by one particular
// user. Host: the path from /proc/PID/exe and the uid of the user. Windows:
// QueryFullProcessImageNameW, and the SID of the process token's user (GetTokenInformation
// TokenUser) compared with the session user's in place of the uid.
//
// The full path of a running process's executable (symlinks resolved; on the host a host
// path); false when the process is gone or may not be inspected.
bool processImagePath(std::uint32_t pid, std::wstring& path);
// The full path that processImagePath reports for a process started from `programPath`
// (Windows-style or host; on the host our "X.exe" is the file "X"); empty when no such file
// exists.
std::wstring programImagePath(const std::wstring& programPath);
// The uid processUserId reports for a process running as `userName`; false for an unknown
// user.
bool userIdByName(const std::string& userName, std::uint32_t& uid);

}  // namespace os
