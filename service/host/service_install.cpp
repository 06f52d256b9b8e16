// The administration paths: install registers the running program as the service and starts
// it; uninstall stops the service and deletes it.
#include <string>

#include "os/clock.h"
#include "os/library.h"
#include "os/service.h"
#include "service/host/console_messages.h"
#include "service/host/service_host.h"

namespace {

// How often uninstall looks again at a service that stays in stop-pending, 1000 ms apart.
constexpr int kStopPendingPolls = 30;
constexpr DWORD kStopPollMs = 1000;
// ERROR_BAD_PATHNAME: the program does not lie on a drive of the machine.
constexpr DWORD kErrorBadPathname = 161;

// A program path the SCM can start: a drive letter, a colon and a backslash.
bool isDrivePath(const std::wstring& path) {
  return path.size() > 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
         path[1] == L':' && path[2] == L'\\';
}

}  // namespace

int exitCodeOf(DWORD win32Code) {
  if (win32Code == ERROR_SUCCESS) return 0;
  const int low = static_cast<int>(win32Code & 0xFF);
  return low == 0 ? 1 : low;
}

int SvcInstall() {
  const std::wstring path = os::currentExecutablePath();
  if (path.empty() || path.size() >= 260 || !isDrivePath(path)) {
    // Outside the machine's drives the SCM could never start the program.
    const DWORD error = path.size() >= 260 ? ERROR_INSUFFICIENT_BUFFER : kErrorBadPathname;
    consolePrint("Cannot install service (%d)\n", static_cast<int>(error));
    return exitCodeOf(error);
  }
  os::ServiceManager manager;
  DWORD rc = os::ServiceManager::open(os::SC_MANAGER_ALL_ACCESS, manager);
  if (rc != ERROR_SUCCESS) {
    consolePrint("OpenSCManager failed (%d)\n", static_cast<int>(rc));
    return exitCodeOf(rc);
  }
  os::ServiceConfig config;
  config.serviceName = kSkerryServiceName;
  config.displayName = kSkerryServiceName;
  config.serviceType = os::SERVICE_WIN32_OWN_PROCESS;
  config.startType = os::SERVICE_AUTO_START;
  config.errorControl = os::SERVICE_ERROR_NORMAL;
  config.binaryPathName = L"\"" + path + L"\"";
  os::Service service;
  rc = os::Service::create(manager, config, os::SERVICE_ALL_ACCESS, service);
  if (rc != ERROR_SUCCESS) {
    consolePrint("CreateService failed (%d)\n", static_cast<int>(rc));
    return exitCodeOf(rc);
  }
  consolePrint("Service installed successfully\n");
  service.start();
  return 0;
}

int SvcUninstall() {
  os::ServiceManager manager;
  DWORD rc = os::ServiceManager::open(os::SC_MANAGER_CONNECT, manager);
  if (rc != ERROR_SUCCESS) {
    consolePrint("OpenSCManager failed (%d)\n", static_cast<int>(rc));
    return exitCodeOf(rc);
  }
  os::Service service;
  rc = os::Service::open(manager, kSkerryServiceName,
                         os::DELETE | os::SERVICE_STOP | os::SERVICE_QUERY_STATUS, service);
  if (rc != ERROR_SUCCESS) {
    consolePrint("OpenService failed (%d)\n", static_cast<int>(rc));
    return exitCodeOf(rc);
  }
  DWORD failure = ERROR_SUCCESS;
  os::ServiceStatus status;
  rc = service.control(os::SERVICE_CONTROL_STOP, status);
  if (rc == ERROR_SUCCESS) {
    for (int poll = 0; poll < kStopPendingPolls; ++poll) {
      os::sleepMs(kStopPollMs);
      if (service.queryStatus(status) != ERROR_SUCCESS) break;
      if (status.dwCurrentState != os::SERVICE_STOP_PENDING) break;
    }
    if (status.dwCurrentState == os::SERVICE_STOPPED)
      consolePrint("Service dwCurrentState == SERVICE_STOPPED\n");
  } else if (rc != ERROR_SERVICE_NOT_ACTIVE) {
    failure = rc;  // still deleted: the SCM removes it once it stops
  }
  rc = service.remove();
  if (rc != ERROR_SUCCESS) return exitCodeOf(rc);
  consolePrint("Service removed successfully\n");
  return exitCodeOf(failure);
}
