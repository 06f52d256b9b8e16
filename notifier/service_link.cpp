/*
 * Finds the service's process through the service control manager and writes one framed message to
 * the service's named pipe. Before writing, it checks that the pipe's server process is that same
 * process. QuerySkerryServiceStatus serves both ScmServiceLink::serviceProcessId and
 * SendMessageToSVC. The link's own SendMessageToSVC forwards to the free function with its log and
 * ignores the returned code.
 */
#include "notifier/service_link.h"

#include "common/text_conversion.h"
#include "common/ui_frame.h"
#include "os/pipe.h"
#include "os/service.h"

namespace notifier {

namespace {

constexpr const char* kTag = "SendMessageToSVC";
// The pipe's default time-out (NMPWAIT_USE_DEFAULT_WAIT on a pipe created with 0): 50 ms.
constexpr DWORD kPipeDefaultTimeoutMs = 50;

}  // namespace

ServiceProcess QuerySkerryServiceStatus() {
  ServiceProcess result;
  os::ServiceManager manager;
  result.error = os::ServiceManager::open(os::SC_MANAGER_CONNECT, manager);
  // Each step returns at its first failure, leaving state and processId at zero, so running() is
  // false.
  if (result.error != ERROR_SUCCESS) return result;
  os::Service service;
  result.error = os::Service::open(manager, kServiceName, os::SERVICE_QUERY_STATUS, service);
  if (result.error != ERROR_SUCCESS) return result;
  os::ServiceStatusProcess status;
  result.error = service.queryStatusEx(status);
  if (result.error != ERROR_SUCCESS) return result;
  result.state = status.dwCurrentState;
  result.processId = status.dwProcessId;
  return result;
}

std::uint32_t ScmServiceLink::serviceProcessId() {
  const ServiceProcess service = QuerySkerryServiceStatus();
  // Zero both when the query failed and when the service exists but is not in the running state.
  return service.running() ? service.processId : 0;
}

void ScmServiceLink::SendMessageToSVC(const std::wstring& message) { notifier::SendMessageToSVC(message, log_); }

DWORD SendMessageToSVC(const std::wstring& message, NotificationLog& log) {
  log.write(kTag, "Send msg to SVC: %s", text::wideToUtf8(message).c_str());
  const ServiceProcess service = QuerySkerryServiceStatus();
  if (!service.running()) {
    log.write(kTag, "QuerySkerryServiceStatus FAILED");
    // A query that succeeded on a stopped service has no error of its own, so
    // ERROR_SERVICE_NOT_ACTIVE stands in for it.
    return service.error != ERROR_SUCCESS ? service.error : ERROR_SERVICE_NOT_ACTIVE;
  }
  os::PipeConnection pipe;
  DWORD connected = os::connectPipe(kServicePipeName, pipe);
  // Only a busy pipe is retried: one wait of 50 documented ms, then one more connect. Any other
  // error returns at once.
  if (connected == ERROR_PIPE_BUSY && os::waitNamedPipe(kServicePipeName, kPipeDefaultTimeoutMs) == ERROR_SUCCESS)
    connected = os::connectPipe(kServicePipeName, pipe);
  if (connected != ERROR_SUCCESS) {
    log.write(kTag, "no service pipe");
    return connected;
  }
  // The message goes out only when the pipe's server is the process the manager reports for the
  // service. A mismatch closes the pipe without writing.
  if (pipe.peerProcessId() != service.processId) {
    log.write(kTag, "Service pipe server PID: %u is not the service (PID: %u), message dropped",
              static_cast<unsigned>(pipe.peerProcessId()), static_cast<unsigned>(service.processId));
    pipe.close();
    return ERROR_ACCESS_DENIED;
  }
  const ui_frame::Frame frame = ui_frame::encode(message);
  const DWORD written = pipe.write(frame.data(), frame.size());
  if (written != ERROR_SUCCESS) log.write(kTag, "WriteFile GetLastError: 0x%x", static_cast<unsigned>(written));
  pipe.close();
  // ERROR_SUCCESS or the write's error code; the pipe is closed in either case.
  return written;
}

}  // namespace notifier
