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

#include "common/win32_types.h"

namespace os {

struct ProcessStartInfo {
  std::wstring path;                       // absolute; Windows-style or host
  std::vector<std::wstring> arguments;     // argv[1..], each passed as it is
  // "NAME=value" entries. Unset: the current environment. The machine root and the time
  // scale of this process are always passed on.
  std::optional<std::vector<std::string>> environment;
  std::optional<std::string> userName;     // run as this user (CreateProcessAsUser)
  std::wstring workingDirectory;           // empty: the current one
};

class Process {
 public:
  Process() = default;
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();  // closes the handle; the process runs on

  static DWORD start(const ProcessStartInfo& info, Process& out);
  // Opens a running process of this machine root by id; ERROR_INVALID_PARAMETER if none.
  static DWORD open(std::uint32_t pid, Process& out);

  bool valid() const { return pid_ != 0; }
  std::uint32_t pid() const { return pid_; }

  // WAIT_OBJECT_0 when it ended, WAIT_TIMEOUT, or WAIT_FAILED. Documented ms, scaled.
  DWORD wait(DWORD timeoutMs);
  // The exit code once it ended; STILL_ACTIVE (259) while it runs.
  DWORD exitCode(DWORD& code);
  DWORD terminate(DWORD exitCode);

  struct Impl;

 private:
  std::uint32_t pid_ = 0;
  std::shared_ptr<Impl> impl_;
};

inline constexpr DWORD STILL_ACTIVE = 259;

std::uint32_t currentProcessId();

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::wstring exeName;   // as Windows would show it: our programs as "X.exe"
};
// The processes of this machine root, as a process snapshot lists them.
std::vector<ProcessEntry> listProcesses();
// Processes whose executable name equals the given one (case-sensitive; "X.exe" matches the
// host program "X").
std::vector<std::uint32_t> findProcessesByName(const std::wstring& exeName);
// Terminates a process of this machine root; ERROR_INVALID_PARAMETER when there is none.
DWORD terminateProcess(std::uint32_t pid, DWORD exitCode);

// The user a process runs as (host uid); false when the process is gone.
bool processUserId(std::uint32_t pid, std::uint32_t& uid);

}  // namespace os
