// StartService: start the dependencies, run the program of the binary path as a process of
// the machine root, and wait until its dispatcher has connected.
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <thread>

#include "os/file.h"
#include "os/posix/service_handle.h"
#include "os/posix/service_liveness.h"
#include "os/posix/service_socket.h"
#include "os/posix/service_table.h"
#include "os/posix/service_wire.h"
#include "common/text_conversion.h"
#include "os/process.h"
#include "os/service_command_line.h"

// This process's environment, which serviceEnvironment copies for the child.
extern char** environ;

namespace os {

namespace {

// ServicesPipeTimeout: how long the SCM gives a new process to connect, and a dependency to
// start.
constexpr DWORD kStartTimeoutMs = 30000;
// The status the SCM shows for a service it has just started.
constexpr DWORD kStartWaitHintMs = 2000;
// Beyond this depth startService returns ERROR_CIRCULAR_DEPENDENCY. A cycle such as A to B to A
// keeps recursing until depth 33 and is stopped there.
constexpr int kMaxDependencyDepth = 32;
// Sleep between record polls and the longest single accept wait, so a child that has exited is
// noticed within about this long.
constexpr int kPollSliceMs = 20;
// Set in the child's environment to the record id and run id in hex. serviceEnvironment drops any
// inherited copy first.
constexpr const char* kServiceIdVariable = "SKERRY_SCM_SERVICE_ID";
constexpr const char* kRunIdVariable = "SKERRY_SCM_RUN_ID";
// Where Windows starts a service: %SystemRoot%\System32.
constexpr const wchar_t* kServiceWorkingDirectory = L"C:\\Windows\\System32";

// True for a drive path such as C:\x or C:/x, or for a path starting with '/'. Relative program
// names are not searched for.
bool isAbsoluteProgram(const std::wstring& path) {
  if (path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'))
    return true;
  return !path.empty() && path[0] == L'/';
}

bool hostFileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The host program for the binary path's program: "X.exe" of our own is the host file "X".
DWORD resolveProgram(const std::wstring& program, std::string& hostProgram) {
  // Example: C:\Svc\app.exe maps through hostPath. If that file is missing but the same path
  // without ".exe" exists, the bare file is used.
  if (!isAbsoluteProgram(program)) return ERROR_FILE_NOT_FOUND;
  hostProgram = hostPath(program);
  if (hostFileExists(hostProgram)) return ERROR_SUCCESS;
  const std::size_t n = hostProgram.size();
  if (n > 4 && hostProgram[n - 4] == '.' && std::tolower(static_cast<unsigned char>(hostProgram[n - 3])) == 'e' &&
      std::tolower(static_cast<unsigned char>(hostProgram[n - 2])) == 'x' &&
      std::tolower(static_cast<unsigned char>(hostProgram[n - 1])) == 'e') {
    std::string bare = hostProgram.substr(0, n - 4);
    if (hostFileExists(bare)) {
      hostProgram = bare;
      return ERROR_SUCCESS;
    }
  }
  // Tells a missing file in an existing folder (ERROR_FILE_NOT_FOUND) from a missing folder
  // (ERROR_PATH_NOT_FOUND), by checking the program's folder with its trailing separator kept.
  return hostFileExists(hostPath(program.substr(0, program.find_last_of(L"\\/") + 1)))
             ? ERROR_FILE_NOT_FOUND
             : ERROR_PATH_NOT_FOUND;
}

// Copies the environment minus the two service variables, then appends them, so the child sees
// each exactly once even when they were inherited.
std::vector<std::string> serviceEnvironment(std::uint64_t id, std::uint64_t runId) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto named = [&text](const char* name) {
      const std::size_t length = std::char_traits<char>::length(name);
      return text.size() > length && text.compare(0, length, name) == 0 && text[length] == '=';
    };
    if (named(kServiceIdVariable) || named(kRunIdVariable)) continue;
    environment.emplace_back(text);
  }
  environment.push_back(std::string(kServiceIdVariable) + "=" + scm::hex64(id));
  environment.push_back(std::string(kRunIdVariable) + "=" + scm::hex64(runId));
  return environment;
}

// Marks this run of the service stopped, unless another run has taken over meanwhile.
void stopRun(std::uint64_t id, std::uint64_t runId, DWORD exitCode) {
  // Both checks run inside updateRecord against the record as it is at that moment;
  // ERROR_ALREADY_EXISTS marks the no-op case. A record marked for delete is removed once it is
  // stopped.
  scm::updateRecord(id, [&](scm::ServiceRecord& record, bool& remove) {
    if (record.runId != runId || record.status.dwCurrentState == SERVICE_STOPPED)
      return ERROR_ALREADY_EXISTS;  // nothing to change
    scm::setStopped(record, exitCode, 0);
    remove = record.markedForDelete;
    return ERROR_SUCCESS;
  });
}

// Polls every kPollSliceMs. After refreshRecord, a removed or stopped record fails at once instead
// of waiting out the deadline.
DWORD waitUntilRunning(std::uint64_t id, scm::Deadline deadline) {
  for (;;) {
    scm::ServiceRecord record;
    if (scm::readRecord(id, record) != ERROR_SUCCESS) return ERROR_SERVICE_DEPENDENCY_FAIL;
    bool removed = false;
    scm::refreshRecord(record, removed);
    if (removed || record.status.dwCurrentState == SERVICE_STOPPED) return ERROR_SERVICE_DEPENDENCY_FAIL;
    if (record.status.dwCurrentState == SERVICE_RUNNING) return ERROR_SUCCESS;
    if (std::chrono::steady_clock::now() >= deadline) return ERROR_SERVICE_DEPENDENCY_FAIL;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
  }
}

DWORD startDependencies(const scm::ServiceRecord& service, int depth) {
  for (const auto& name : service.config.dependencies) {
    if (name.empty() || name[0] == SC_GROUP_IDENTIFIER) continue;  // groups are not simulated
    scm::ServiceRecord dependency;
    if (scm::findRecord(name, dependency) != ERROR_SUCCESS) return ERROR_SERVICE_DEPENDENCY_DELETED;
    bool removed = false;
    scm::refreshRecord(dependency, removed);
    if (removed || dependency.markedForDelete) return ERROR_SERVICE_DEPENDENCY_DELETED;
    if (dependency.status.dwCurrentState == SERVICE_STOPPED) {
      // ERROR_SERVICE_ALREADY_RUNNING is accepted because another caller may have started the
      // dependency since it was read; either way the wait below must see it reach RUNNING.
      DWORD started = scm::startService(dependency.id, {}, depth + 1);
      if (started != ERROR_SUCCESS && started != ERROR_SERVICE_ALREADY_RUNNING)
        return ERROR_SERVICE_DEPENDENCY_FAIL;
    }
    // This also waits for a dependency that was already starting, not only for one started here.
    if (waitUntilRunning(dependency.id, scm::failSafeDeadline(kStartTimeoutMs)) != ERROR_SUCCESS)
      return ERROR_SERVICE_DEPENDENCY_FAIL;
  }
  return ERROR_SUCCESS;
}

// Waits for the new process to report from its dispatcher, then tells it what to run.
DWORD awaitDispatcher(const scm::Socket& listener, Process& process, std::uint64_t runId,
                      const scm::Welcome& welcome) {
  // One deadline covers both the accept loop and the reading of the hello frame.
  const scm::Deadline deadline = scm::failSafeDeadline(kStartTimeoutMs);
  for (;;) {
    scm::Socket connection;
    // acceptUntil returns WAIT_TIMEOUT after at most kPollSliceMs, which lets the loop notice a
    // child that has exited.
    DWORD accepted = scm::acceptUntil(listener, deadline, kPollSliceMs, connection);
    if (accepted == ERROR_SUCCESS) {
      scm::Hello hello;
      std::string frame;
      // Only the process this start created may claim the service.
      if (scm::peerProcessId(connection) == process.pid() &&
          scm::receiveFrame(connection, deadline, scm::kMaxFrameBytes, frame) == ERROR_SUCCESS &&
          scm::decode(frame, hello) && hello.runId == runId &&
          scm::sendFrame(connection, scm::encode(welcome)) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
      // A connection that fails any check is closed when it goes out of scope, and the loop keeps
      // waiting for the right one.
      continue;
    }
    // The child exited without claiming the service.
    if (process.wait(0) == WAIT_OBJECT_0) return ERROR_PROCESS_ABORTED;
    if (std::chrono::steady_clock::now() >= deadline) return ERROR_SERVICE_REQUEST_TIMEOUT;
  }
}

}  // namespace

namespace scm {

DWORD startService(std::uint64_t id, const std::vector<std::wstring>& arguments, int depth) {
  if (depth > kMaxDependencyDepth) return ERROR_CIRCULAR_DEPENDENCY;
  ServiceRecord record;
  DWORD result = readRecord(id, record);
  // A record that no longer exists is reported the same way as one marked for delete.
  if (result == ERROR_FILE_NOT_FOUND) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (result != ERROR_SUCCESS) return result;
  bool removed = false;
  refreshRecord(record, removed);
  if (removed || record.markedForDelete) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (record.config.startType == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
  // Only a STOPPED service may start; START_PENDING, RUNNING and every other state count as
  // already running.
  if (record.status.dwCurrentState != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
  if (record.config.serviceType & (SERVICE_KERNEL_DRIVER | SERVICE_FILE_SYSTEM_DRIVER))
    return ERROR_NOT_SUPPORTED;

  // Dependencies start before this record changes, so a dependency failure leaves this service
  // STOPPED.
  result = startDependencies(record, depth);
  if (result != ERROR_SUCCESS) return result;

  // The safe reading of a binary path: the program is exactly the first argument, never a
  // guess at where an unquoted path with blanks ends.
  const std::vector<std::wstring> commandLine = splitCommandLine(record.config.binaryPathName);
  // An empty or blank binary path gives no program to run.
  if (commandLine.empty()) return ERROR_PATH_NOT_FOUND;
  std::string program;
  result = resolveProgram(commandLine[0], program);
  if (result != ERROR_SUCCESS) return result;

  // A fresh runId for each start keeps this run's socket, environment and record updates apart
  // from those of any other run.
  const std::uint64_t runId = newId();
  // The state is checked again inside the update, so a start that got there first since readRecord
  // is reported as ERROR_SERVICE_ALREADY_RUNNING.
  result = updateRecord(id, [&](ServiceRecord& current, bool&) {
    if (current.markedForDelete) return ERROR_SERVICE_MARKED_FOR_DELETE;
    if (current.status.dwCurrentState != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
    setStopped(current, 0, 0);  // also drops what the previous run left
    current.status.dwCurrentState = SERVICE_START_PENDING;
    current.status.dwWaitHint = kStartWaitHintMs;
    // Until the child's own pid is known, this process is recorded as the starter, with its start
    // time so a reused pid is not mistaken for it.
    current.starterId = static_cast<std::uint32_t>(::getpid());
    current.starterStart = processStartTime(current.starterId);
    current.runId = runId;
    current.arguments = arguments;
    return ERROR_SUCCESS;
  });
  if (result == ERROR_FILE_NOT_FOUND) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (result != ERROR_SUCCESS) return result;

  Socket listener;
  // The listener exists before the child starts, so the child can connect as soon as it runs.
  result = listenAt(runDirectory(), startSocketName(runId), listener);
  if (result != ERROR_SUCCESS) {
    // Once the record is START_PENDING, every failure must return it to STOPPED through stopRun,
    // with the error as exit code.
    stopRun(id, runId, result);
    return result;
  }
  // Unlinks the start socket file on every return path from here on.
  struct SocketFileRemover {
    std::string path;
    ~SocketFileRemover() { ::unlink(path.c_str()); }
  } removeStartSocket{runDirectory() + "/" + startSocketName(runId)};

  ProcessStartInfo info;
  info.path = text::utf8ToWide(program);
  info.arguments.assign(commandLine.begin() + 1, commandLine.end());
  info.environment = serviceEnvironment(id, runId);
  // The working directory is set only when the folder can be created; otherwise
  // info.workingDirectory stays unset.
  if (createDirectories(kServiceWorkingDirectory) == ERROR_SUCCESS)
    info.workingDirectory = kServiceWorkingDirectory;
  Process process;
  result = Process::start(info, process);
  if (result != ERROR_SUCCESS) {
    stopRun(id, runId, result);
    return result;
  }
  const std::uint32_t pid = process.pid();
  const std::uint64_t started = processStartTime(pid);
  // The result is ignored. If the run already ended and was recorded as stopped, the pid is simply
  // not written.
  updateRecord(id, [&](ServiceRecord& current, bool&) {
    if (current.runId != runId || current.status.dwCurrentState == SERVICE_STOPPED)
      return ERROR_ALREADY_EXISTS;  // it ended and was seen to end already
    current.processId = pid;
    current.processStart = started;
    return ERROR_SUCCESS;
  });

  // The child is told the service name and the arguments of this start.
  Welcome welcome{record.config.serviceName, arguments};
  result = awaitDispatcher(listener, process, runId, welcome);
  // Only a child that timed out is terminated; one that already exited (ERROR_PROCESS_ABORTED)
  // needs nothing more.
  if (result == ERROR_SERVICE_REQUEST_TIMEOUT) process.terminate(ERROR_SERVICE_REQUEST_TIMEOUT);
  if (result != ERROR_SUCCESS) stopRun(id, runId, result);
  return result;
}

}  // namespace scm

DWORD Service::start(const std::vector<std::wstring>& arguments) const {
  // Needs a live handle opened with SERVICE_START access. Depth 0 begins the dependency count.
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!(impl_->access & SERVICE_START)) return ERROR_ACCESS_DENIED;
  return scm::startService(impl_->id, arguments, 0);
}

}  // namespace os
