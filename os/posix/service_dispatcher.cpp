// The service side: the dispatcher that connects a service process to the stand-in, runs
// the service's main function on its own thread and the control handler on the caller's.
#include "os/service_dispatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "os/machine.h"
#include "os/posix/service_liveness.h"
#include "os/posix/service_socket.h"
#include "os/posix/service_table.h"
#include "os/posix/service_wire.h"
#include "os/thread.h"

namespace os {

namespace {

// startServiceCtrlDispatcher reads both ids from these variables through readId; if either is
// missing or invalid, it fails to connect.
constexpr const char* kServiceIdVariable = "SKERRY_SCM_SERVICE_ID";
constexpr const char* kRunIdVariable = "SKERRY_SCM_RUN_ID";
// This is the bound on waiting for the starter's Welcome after Hello is sent.
constexpr DWORD kConnectTimeoutMs = 30000;
// How long the dispatcher waits for the main function once the service reported stopped.
constexpr DWORD kMainExitTimeoutMs = 30000;
// A client that connected sends its request at once; one that does not is not waited for.
constexpr auto kRequestReadLimit = std::chrono::seconds(10);

// There is one of these per process, shared by the dispatcher thread, the service main thread and
// handler calls; every access in this file holds lock. running blocks a second dispatcher,
// statusHandle is the only value setServiceStatus accepts, stopped ends the control loop and
// wakeFd interrupts its poll.
struct DispatcherState {
  std::mutex lock;
  bool running = false;
  std::uint64_t recordId = 0;
  std::uint64_t runId = 0;
  ServiceHandlerFunction handler = nullptr;
  ServiceHandlerExFunction handlerEx = nullptr;
  void* context = nullptr;
  std::uintptr_t statusHandle = 0;
  bool stopped = false;
  int wakeFd = -1;
};

// Lives as long as the process: a main function still running at exit may use it.
DispatcherState& dispatcher() {
  // The state is never deleted, so static destruction cannot tear down the mutex under a thread
  // still using it.
  static auto* state = new DispatcherState;
  return *state;
}

bool readId(const char* variable, std::uint64_t& out) {
  const std::string text = environmentVariable(variable);
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole text must parse as hexadecimal. Empty text, trailing characters, overflow and zero
  // are rejected, so 0 stays free to mean no id. Example: "1f" gives 31; "1f " fails.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0)
    return false;
  out = value;
  return true;
}

// A service has no console: its input is empty and what it prints goes to its log file.
void redirectStandardStreams(const std::wstring& serviceName) {
  // Output already buffered is flushed first, so it goes to the old streams and not into the log.
  std::fflush(stdout);
  std::fflush(stderr);
  std::error_code error;
  std::filesystem::create_directories(scm::logDirectory(), error);
  // Append mode keeps the output of earlier runs. If the log cannot be opened, output is discarded
  // to /dev/null instead.
  int log = ::open(scm::logFilePath(serviceName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) log = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The descriptors dup2 creates do not carry O_CLOEXEC, so the standard streams survive exec
  // while the originals are closed.
  if (input >= 0) {
    ::dup2(input, STDIN_FILENO);
    ::close(input);
  }
  if (log >= 0) {
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
  }
}

// Adding one to the eventfd counter makes it readable and wakes the poll in runControlLoop; the
// write is retried only on EINTR.
void wake(int fd) {
  std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Runs the handler for one control connection and answers with its result.
void serveControl(const scm::Socket& connection, std::uint64_t runId) {
  std::string frame;
  scm::ControlRequest request;
  // A frame that does not arrive in time, does not decode or names another run is dropped without
  // a reply, so a control meant for an earlier run never reaches this one.
  if (scm::receiveFrame(connection, std::chrono::steady_clock::now() + kRequestReadLimit,
                        scm::kMaxFrameBytes, frame) != ERROR_SUCCESS ||
      !scm::decode(frame, request) || request.runId != runId)
    return;
  ServiceHandlerFunction handler;
  ServiceHandlerExFunction handlerEx;
  void* context;
  {
    DispatcherState& state = dispatcher();
    std::lock_guard<std::mutex> guard(state.lock);
    handler = state.handler;
    handlerEx = state.handlerEx;
    context = state.context;
  }
  // Without a registered handler, the control is refused. A plain handler returns nothing, so its
  // calls are answered NO_ERROR.
  DWORD result = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  if (handlerEx) {
    result = handlerEx(request.control, request.eventType,
                       request.eventData.empty() ? nullptr : request.eventData.data(), context);
  } else if (handler) {
    handler(request.control);
    result = NO_ERROR;
  }
  scm::sendFrame(connection, scm::encode(scm::ControlReply{result}));
}

// Hands controls to the handler until the service reports stopped.
void runControlLoop(const scm::Socket& listener, int wakeFd, std::uint64_t runId) {
  // Controls are served one at a time on this thread, so a slow handler delays the next one.
  for (;;) {
    {
      DispatcherState& state = dispatcher();
      std::lock_guard<std::mutex> guard(state.lock);
      // stopped is checked before every poll. setServiceStatus sets stopped and then wakes the
      // loop, so a stop reported during a handler or while blocked still ends it.
      if (state.stopped) return;
    }
    pollfd ready[2] = {{listener.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // The timeout is infinite, so only a connection or a wake returns. A poll failure other than
    // EINTR ends the loop as if the service had stopped.
    int result = ::poll(ready, 2, -1);
    if (result < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The counter is drained so the eventfd stops being readable; the loop then re-checks stopped.
    if (ready[1].revents) {
      std::uint64_t count;
      while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
      }
      continue;
    }
    scm::Socket connection;
    // poll reported the listener readable, so accept gets a deadline of now and does not wait.
    if (scm::acceptUntil(listener, std::chrono::steady_clock::now(), 0, connection) == ERROR_SUCCESS)
      serveControl(connection, runId);
  }
}

// Announces this process at the starter's socket and learns which service to run.
DWORD connectToStarter(std::uint64_t runId, scm::Welcome& welcome) {
  scm::Socket starter;
  // The starter's socket is named from runId, so only the run that launched this process is
  // reached.
  if (scm::connectTo(scm::runDirectory(), scm::startSocketName(runId), starter) != ERROR_SUCCESS)
    return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  std::string frame;
  // Hello carries runId back, and the Welcome reply supplies the service name and the start
  // arguments.
  if (scm::sendFrame(starter, scm::encode(scm::Hello{runId})) != ERROR_SUCCESS ||
      scm::receiveFrame(starter, scm::failSafeDeadline(kConnectTimeoutMs), scm::kMaxFrameBytes,
                        frame) != ERROR_SUCCESS ||
      !scm::decode(frame, welcome))
    return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  return ERROR_SUCCESS;
}

// Closes the eventfd and clears every field, so startServiceCtrlDispatcher can run again in the
// same process.
void resetDispatcher() {
  DispatcherState& state = dispatcher();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.wakeFd >= 0) ::close(state.wakeFd);
  state.wakeFd = -1;
  state.running = false;
  state.stopped = false;
  state.recordId = state.runId = 0;
  state.handler = nullptr;
  state.handlerEx = nullptr;
  state.context = nullptr;
  state.statusHandle = 0;
}

}  // namespace

DWORD startServiceCtrlDispatcher(const ServiceTableEntry* table) {
  // Only the first table entry is used.
  if (!table || !table[0].lpServiceName || !table[0].lpServiceProc) return ERROR_INVALID_DATA;
  std::uint64_t recordId = 0, runId = 0;
  if (!readId(kServiceIdVariable, recordId) || !readId(kRunIdVariable, runId))
    return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  DispatcherState& state = dispatcher();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // A second concurrent or nested call fails without touching the running dispatcher's state.
    if (state.running) return ERROR_SERVICE_ALREADY_RUNNING;
    state.running = true;
    state.recordId = recordId;
    state.runId = runId;
  }

  // Listening before the starter hears from us: once StartService returns, controls can come.
  scm::Socket listener;
  scm::Welcome welcome;
  const std::string socketPath = scm::runDirectory() + "/" + scm::controlSocketName(runId);
  // On either failure, the socket file is unlinked and the state reset, so a later call can try
  // again.
  if (scm::listenAt(scm::runDirectory(), scm::controlSocketName(runId), listener) != ERROR_SUCCESS ||
      connectToStarter(runId, welcome) != ERROR_SUCCESS) {
    listener.close();
    ::unlink(socketPath.c_str());
    resetDispatcher();
    return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  }
  // This runs only after the Welcome, because the log file is named after the service it reports.
  redirectStandardStreams(welcome.serviceName);

  // The descriptor is stored under the lock, so setServiceStatus on any thread can wake the loop.
  const int wakeFd = ::eventfd(0, EFD_CLOEXEC);
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.wakeFd = wakeFd;
  }

  // argv[0] is the service name, then come the start arguments, then a null. Example: arguments
  // {"-v"} give argc 2. The shared_ptr keeps the strings alive inside the thread, and data()
  // yields the mutable pointers argv needs.
  auto arguments = std::make_shared<std::vector<std::wstring>>();
  arguments->push_back(welcome.serviceName);
  arguments->insert(arguments->end(), welcome.arguments.begin(), welcome.arguments.end());
  const ServiceMainFunction serviceMain = table[0].lpServiceProc;
  Thread mainThread;
  DWORD started = Thread::start([arguments, serviceMain] {
    std::vector<wchar_t*> argv;
    for (auto& argument : *arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    serviceMain(static_cast<DWORD>(arguments->size()), argv.data());
  }, mainThread);
  if (started != ERROR_SUCCESS || wakeFd < 0) {
    listener.close();
    ::unlink(socketPath.c_str());
    resetDispatcher();
    return started != ERROR_SUCCESS ? started : ERROR_NOT_ENOUGH_MEMORY;
  }

  // The call blocks on this thread until the service reports SERVICE_STOPPED.
  runControlLoop(listener, wakeFd, runId);
  listener.close();
  ::unlink(socketPath.c_str());
  // The dispatcher waits at most kMainExitTimeoutMs for the main function to return, then resets
  // the state either way.
  mainThread.join(kMainExitTimeoutMs);
  resetDispatcher();
  return ERROR_SUCCESS;
}

DWORD registerServiceCtrlHandlerEx(const std::wstring& serviceName,
                                   ServiceHandlerExFunction handler, void* context,
                                   ServiceStatusHandle& out) {
  // out is cleared first, so every failure leaves an empty handle.
  out = ServiceStatusHandle{};
  if (!handler) return ERROR_INVALID_PARAMETER;
  DispatcherState& state = dispatcher();
  std::lock_guard<std::mutex> guard(state.lock);
  // Registering only works while a dispatcher runs in this process; registering again replaces the
  // earlier handler and context.
  if (!state.running) return ERROR_SERVICE_NOT_IN_EXE;
  state.handler = nullptr;
  state.handlerEx = handler;
  state.context = context;
  // The status handle is the run id, so a handle kept from an earlier run stops matching once the
  // dispatcher restarts with a new id.
  state.statusHandle = static_cast<std::uintptr_t>(state.runId);
  out.value = state.statusHandle;
  return ERROR_SUCCESS;
}

DWORD registerServiceCtrlHandler(const std::wstring& serviceName, ServiceHandlerFunction handler,
                                 ServiceStatusHandle& out) {
  out = ServiceStatusHandle{};
  if (!handler) return ERROR_INVALID_PARAMETER;
  DispatcherState& state = dispatcher();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.running) return ERROR_SERVICE_NOT_IN_EXE;
  // A plain handler clears any Ex handler, since serveControl would call the Ex one first.
  state.handler = handler;
  state.handlerEx = nullptr;
  state.context = nullptr;
  state.statusHandle = static_cast<std::uintptr_t>(state.runId);
  out.value = state.statusHandle;
  return ERROR_SUCCESS;
}

DWORD setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
  std::uint64_t recordId, runId;
  {
    DispatcherState& state = dispatcher();
    std::lock_guard<std::mutex> guard(state.lock);
    // The ids are copied under the lock; the record update below runs without it.
    if (!state.running || !handle || handle.value != state.statusHandle) return ERROR_INVALID_HANDLE;
    recordId = state.recordId;
    runId = state.runId;
  }
  // States outside SERVICE_STOPPED to SERVICE_PAUSED are rejected only after the handle check, so
  // a bad handle reports ERROR_INVALID_HANDLE first.
  if (status.dwCurrentState < SERVICE_STOPPED || status.dwCurrentState > SERVICE_PAUSED)
    return ERROR_INVALID_DATA;
  const bool stopping = status.dwCurrentState == SERVICE_STOPPED;
  DWORD result = scm::updateRecord(recordId, [&](scm::ServiceRecord& record, bool& remove) {
    // The record may already belong to a later run of the service, and this run must not change
    // it.
    if (record.runId != runId) return ERROR_INVALID_HANDLE;
    if (stopping) {
      // setStopped clears the process fields and unlinks the control socket. A service marked for
      // delete leaves the table when it stops.
      scm::setStopped(record, status.dwWin32ExitCode, status.dwServiceSpecificExitCode);
      remove = record.markedForDelete;
      return ERROR_SUCCESS;
    }
    // dwServiceType is not copied, because statusOf takes it from the config.
    record.status.dwCurrentState = status.dwCurrentState;
    record.status.dwControlsAccepted = status.dwControlsAccepted;
    record.status.dwWin32ExitCode = status.dwWin32ExitCode;
    record.status.dwServiceSpecificExitCode = status.dwServiceSpecificExitCode;
    record.status.dwCheckPoint = status.dwCheckPoint;
    record.status.dwWaitHint = status.dwWaitHint;
    return ERROR_SUCCESS;
  });
  // The loop is told to end even when the update failed, so the dispatcher still returns after the
  // service reports stopped.
  if (stopping) {
    DispatcherState& state = dispatcher();
    std::lock_guard<std::mutex> guard(state.lock);
    state.stopped = true;
    if (state.wakeFd >= 0) wake(state.wakeFd);
  }
  // A record no longer in the table reads as a handle that is no longer valid.
  if (result == ERROR_FILE_NOT_FOUND) return ERROR_INVALID_HANDLE;
  return result;
}

}  // namespace os
