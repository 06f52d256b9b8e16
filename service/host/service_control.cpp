// The service under the SCM: SvcMain, the control handler, the status reports and SvcInit.
#include <cstdio>
#include <mutex>

#include "os/event.h"
#include "os/service.h"
#include "os/service_dispatcher.h"
#include "service/host/console_messages.h"
#include "service/host/service_host.h"
#include "service/registry/registry.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

constexpr DWORD kAcceptedControls = os::SERVICE_ACCEPT_STOP | os::SERVICE_ACCEPT_SESSIONCHANGE;
constexpr DWORD kStartPendingWaitHintMs = 3000;
constexpr DWORD kFailureResetSeconds = 86400;
constexpr DWORD kRestartDelayMs = 60000;

// The status record, the checkpoint counter and the handle, shared by the service thread and
// the control thread; the lock keeps each report whole.
std::mutex g_statusLock;
os::ServiceStatus g_SvcStatus;
DWORD g_dwCheckPoint = 1;
os::ServiceStatusHandle g_SvcStatusHandle;
ServiceStatusSink g_statusSink;

// The stop event: made before the worker exists, never closed (it ends with the process).
std::mutex g_stopEventLock;
os::Event g_ghSvcStopEvent;

os::Event stopEvent() {
  std::lock_guard<std::mutex> guard(g_stopEventLock);
  return g_ghSvcStopEvent;
}

void sendStatus(const os::ServiceStatus& status) {
  if (g_statusSink)
    g_statusSink(status);
  else
    os::setServiceStatus(g_SvcStatusHandle, status);
}

// Applied on every start; a failure here does not stop the start.
void setFailureActions() {
  os::ServiceManager manager;
  DWORD rc = os::ServiceManager::open(os::SC_MANAGER_ALL_ACCESS, manager);
  if (rc != ERROR_SUCCESS) {
    consolePrint("OpenSCManager failed (%d)\n", static_cast<int>(rc));
    return;
  }
  os::Service service;
  rc = os::Service::open(manager, kSkerryServiceName, os::SERVICE_ALL_ACCESS, service);
  if (rc != ERROR_SUCCESS) {
    consolePrint("OpenService failed (%d)\n", static_cast<int>(rc));
    return;
  }
  os::ServiceFailureActionsChange change;
  change.resetPeriodSeconds = kFailureResetSeconds;
  change.actions = std::vector<os::ServiceAction>(3, {os::SC_ACTION_RESTART, kRestartDelayMs});
  rc = service.changeFailureActions(change);
  if (rc == ERROR_SUCCESS)
    consolePrint("ChangeServiceConfig2 successfully.\n");
  else
    consolePrint("ChangeServiceConfig2 failed (%d)\n", static_cast<int>(rc));
}

}  // namespace

void SetServiceStatusSink(ServiceStatusSink sink) {
  std::lock_guard<std::mutex> guard(g_statusLock);
  g_statusSink = std::move(sink);
}

void ReportSvcStatus(DWORD currentState, DWORD win32ExitCode, DWORD waitHint) {
  std::lock_guard<std::mutex> guard(g_statusLock);
  g_SvcStatus.dwServiceType = os::SERVICE_WIN32_OWN_PROCESS;
  g_SvcStatus.dwCurrentState = currentState;
  g_SvcStatus.dwWin32ExitCode = win32ExitCode;
  g_SvcStatus.dwServiceSpecificExitCode = 0;
  g_SvcStatus.dwWaitHint = waitHint;
  g_SvcStatus.dwControlsAccepted = currentState == os::SERVICE_START_PENDING ? 0 : kAcceptedControls;
  if (currentState == os::SERVICE_RUNNING || currentState == os::SERVICE_STOPPED)
    g_SvcStatus.dwCheckPoint = 0;
  else
    g_SvcStatus.dwCheckPoint = g_dwCheckPoint++;
  sendStatus(g_SvcStatus);
}

void SvcCtrlHandler(DWORD control) {
  switch (control) {
    case os::SERVICE_CONTROL_STOP: {
      consolePrint("%s: Received SERVICE_CONTROL_STOP\n", "SvcCtrlHandler");
      ReportSvcStatus(os::SERVICE_STOP_PENDING, 0, 0);
      // A start still in progress hurries to its end; the stop follows on the service thread.
      SkerrySvcWork::getInstance()->requestStop();
      stopEvent().set();
      DWORD state;
      {
        std::lock_guard<std::mutex> guard(g_statusLock);
        state = g_SvcStatus.dwCurrentState;
      }
      ReportSvcStatus(state, 0, 0);
      break;
    }
    case os::SERVICE_CONTROL_SHUTDOWN:
      consolePrint("%s: Received SERVICE_CONTROL_SHUTDOWN\n", "SvcCtrlHandler");
      break;
    case os::SERVICE_CONTROL_POWEREVENT:
      consolePrint("%s: Received SERVICE_CONTROL_POWEREVENT\n", "SvcCtrlHandler");
      break;
    case os::SERVICE_CONTROL_SESSIONCHANGE:
      consolePrint("%s: Received SERVICE_CONTROL_SESSIONCHANGE\n", "SvcCtrlHandler");
      break;
    case os::SERVICE_CONTROL_PRESHUTDOWN:
      consolePrint("%s: Received SERVICE_CONTROL_PRESHUTDOWN\n", "SvcCtrlHandler");
      break;
    default:
      break;
  }
}

void SvcInit() {
  {
    std::lock_guard<std::mutex> guard(g_stopEventLock);
    g_ghSvcStopEvent = os::Event::create(true, false);
  }
  const os::Event stop = stopEvent();
  if (!stop.valid()) {
    ReportSvcStatus(os::SERVICE_STOPPED, 0, 0);
    return;
  }
  ReportSvcStatus(os::SERVICE_RUNNING, 0, 0);
  setFailureActions();
  if (Registry::QueryLogLevel() != 0) RegisterTraceProvider();

  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->startSkerryServiceWork();
  stop.wait(INFINITE);
  // The worker instance lives to the end of the process (threads that did not end in time
  // may still read it), so it is stopped, never deleted.
  worker->stopSkerryServiceWork();
  UnregisterTraceProvider();
  ReportSvcStatus(os::SERVICE_STOPPED, 0, 0);
}

void SvcMain(DWORD /*argc*/, wchar_t** /*argv*/) {
  os::ServiceStatusHandle handle;
  if (os::registerServiceCtrlHandler(kSkerryServiceName, SvcCtrlHandler, handle) != ERROR_SUCCESS)
    return;
  {
    std::lock_guard<std::mutex> guard(g_statusLock);
    g_SvcStatusHandle = handle;
    g_SvcStatus.dwServiceType = os::SERVICE_WIN32_OWN_PROCESS;
    g_SvcStatus.dwServiceSpecificExitCode = 0;
  }
  ReportSvcStatus(os::SERVICE_START_PENDING, 0, kStartPendingWaitHintMs);
  SvcInit();
}
