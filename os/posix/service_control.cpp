// ControlService and the system's own controls: check what the service accepts, then hand the
// control to its dispatcher over the run's control socket and wait for the handler.
#include "os/posix/service_handle.h"
#include "os/posix/service_liveness.h"
#include "os/posix/service_socket.h"
#include "os/posix/service_table.h"
#include "os/posix/service_wire.h"

namespace os {

namespace {

// How long a handler may take before the caller gives up, as on Windows.
constexpr DWORD kControlTimeoutMs = 30000;

// One control code, the handle right that ControlService needs for it, and the flag the service
// must report in dwControlsAccepted.
struct ControlRule {
  DWORD control;
  DWORD access;       // the right ControlService needs
  DWORD acceptFlag;   // 0: every running service takes it
};

// User-defined codes are not listed here; Service::control handles their range separately.
const ControlRule kClientControls[] = {
    {SERVICE_CONTROL_STOP, SERVICE_STOP, SERVICE_ACCEPT_STOP},
    {SERVICE_CONTROL_PAUSE, SERVICE_PAUSE_CONTINUE, SERVICE_ACCEPT_PAUSE_CONTINUE},
    {SERVICE_CONTROL_CONTINUE, SERVICE_PAUSE_CONTINUE, SERVICE_ACCEPT_PAUSE_CONTINUE},
    {SERVICE_CONTROL_INTERROGATE, SERVICE_INTERROGATE, 0},
    {SERVICE_CONTROL_PARAMCHANGE, SERVICE_PAUSE_CONTINUE, SERVICE_ACCEPT_PARAMCHANGE},
    {SERVICE_CONTROL_NETBINDADD, SERVICE_PAUSE_CONTINUE, SERVICE_ACCEPT_NETBINDCHANGE},
    {SERVICE_CONTROL_NETBINDREMOVE, SERVICE_PAUSE_CONTINUE, SERVICE_ACCEPT_NETBINDCHANGE},
    {SERVICE_CONTROL_NETBINDENABLE, SERVICE_PAUSE_CONTINUE, SERVICE_ACCEPT_NETBINDCHANGE},
    {SERVICE_CONTROL_NETBINDDISABLE, SERVICE_PAUSE_CONTINUE, SERVICE_ACCEPT_NETBINDCHANGE},
};

// Access is 0 because sendSystemControl checks no handle rights. A zero accept flag means any
// running service receives the control.
const ControlRule kSystemControls[] = {
    {SERVICE_CONTROL_SHUTDOWN, 0, SERVICE_ACCEPT_SHUTDOWN},
    {SERVICE_CONTROL_DEVICEEVENT, 0, 0},
    {SERVICE_CONTROL_HARDWAREPROFILECHANGE, 0, SERVICE_ACCEPT_HARDWAREPROFILECHANGE},
    {SERVICE_CONTROL_POWEREVENT, 0, SERVICE_ACCEPT_POWEREVENT},
    {SERVICE_CONTROL_SESSIONCHANGE, 0, SERVICE_ACCEPT_SESSIONCHANGE},
    {SERVICE_CONTROL_PRESHUTDOWN, 0, SERVICE_ACCEPT_PRESHUTDOWN},
    {SERVICE_CONTROL_TIMECHANGE, 0, SERVICE_ACCEPT_TIMECHANGE},
    {SERVICE_CONTROL_TRIGGEREVENT, 0, SERVICE_ACCEPT_TRIGGEREVENT},
};

// Linear search; nullptr for a code that is not in the table.
template <std::size_t N>
const ControlRule* findRule(const ControlRule (&rules)[N], DWORD control) {
  for (const auto& rule : rules)
    if (rule.control == control) return &rule;
  return nullptr;
}

// For a service marked for deletion, reports a stopped status carrying the handle's service type.
// On any other error, status is left as it was.
DWORD latestStatus(const Service::Impl& service, ServiceStatus& status) {
  scm::ServiceRecord record;
  DWORD result = scm::currentRecord(service, record);
  if (result == ERROR_SERVICE_MARKED_FOR_DELETE) {
    status = ServiceStatus{};
    status.dwServiceType = service.serviceType;
    status.dwCurrentState = SERVICE_STOPPED;
    return ERROR_SUCCESS;
  }
  if (result == ERROR_SUCCESS) status = scm::statusOf(record);
  return result;
}

// The status is filled from the record before the checks, so a refused control still hands the
// caller the current status. Every check runs before any connection is made.
DWORD deliver(const Service::Impl& service, DWORD control, DWORD acceptFlag, DWORD eventType,
              const std::vector<std::uint8_t>& eventData, ServiceStatus& status) {
  scm::ServiceRecord record;
  DWORD result = scm::currentRecord(service, record);
  if (result == ERROR_SERVICE_MARKED_FOR_DELETE) {
    latestStatus(service, status);
    return ERROR_SERVICE_NOT_ACTIVE;
  }
  if (result != ERROR_SUCCESS) return result;
  status = scm::statusOf(record);
  const DWORD state = record.status.dwCurrentState;
  if (state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
  if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
    return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  if (acceptFlag != 0 && !(record.status.dwControlsAccepted & acceptFlag))
    return ERROR_INVALID_SERVICE_CONTROL;
  // A stop is refused while any dependent service is active.
  if (control == SERVICE_CONTROL_STOP && scm::hasActiveDependents(record.config.serviceName))
    return ERROR_DEPENDENT_SERVICES_RUNNING;

  scm::Socket connection;
  // The socket is named by the record's runId, and the request carries the same id.
  if (scm::connectTo(scm::runDirectory(), scm::controlSocketName(record.runId), connection) !=
      ERROR_SUCCESS) {
    // The status is read again to tell a service that stopped since the record was read from one
    // that is running but not reachable.
    latestStatus(service, status);
    return status.dwCurrentState == SERVICE_STOPPED ? ERROR_SERVICE_NOT_ACTIVE
                                                    : ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  }
  scm::ControlRequest request{record.runId, control, eventType, eventData};
  scm::ControlReply reply;
  std::string frame;
  const scm::Deadline deadline = scm::failSafeDeadline(kControlTimeoutMs);
  // A failed send, a receive that fails or passes the 30-second deadline, or an undecodable reply
  // all come back as ERROR_SERVICE_REQUEST_TIMEOUT.
  if (scm::sendFrame(connection, scm::encode(request)) != ERROR_SUCCESS ||
      scm::receiveFrame(connection, deadline, scm::kMaxFrameBytes, frame) != ERROR_SUCCESS ||
      !scm::decode(frame, reply)) {
    latestStatus(service, status);
    return ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  // Read after the handler ran, so the status reflects what the handler reported; reply.result is
  // the handler's outcome.
  latestStatus(service, status);
  return reply.result;
}

}  // namespace

// Codes in the user-defined range need SERVICE_USER_DEFINED_CONTROL and no accept flag. Any other
// code must be in kClientControls. Handle rights are checked before the service record is read.
DWORD Service::control(DWORD control, ServiceStatus& status) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  DWORD access = SERVICE_USER_DEFINED_CONTROL;
  DWORD acceptFlag = 0;
  if (control < SERVICE_USER_CONTROL_FIRST || control > SERVICE_USER_CONTROL_LAST) {
    const ControlRule* rule = findRule(kClientControls, control);
    if (!rule) return ERROR_INVALID_PARAMETER;
    access = rule->access;
    acceptFlag = rule->acceptFlag;
  }
  if (!(impl_->access & access)) return ERROR_ACCESS_DENIED;
  return deliver(*impl_, control, acceptFlag, 0, {}, status);
}

// No handle rights are checked; the event type and data go to the handler as given.
DWORD Service::sendSystemControl(DWORD control, DWORD eventType,
                                 const std::vector<std::uint8_t>& eventData,
                                 ServiceStatus& status) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  const ControlRule* rule = findRule(kSystemControls, control);
  if (!rule) return ERROR_INVALID_PARAMETER;
  return deliver(*impl_, control, rule->acceptFlag, eventType, eventData, status);
}

}  // namespace os
