// CFileIo's service-state queries, through the service control manager.
#include "os/service.h"
#include "service/flash/file_io.h"
#include "service/worker/tracing.h"

namespace {
constexpr wchar_t kWwanServiceName[] = L"WwanSvc";
}  // namespace

// Opens the manager with connect rights and the service with query-status only. Each failure is
// traced and returns false with state left untouched.
bool CFileIo::GetServiceState(const std::wstring& serviceName, DWORD& state) {
  os::ServiceManager manager;
  DWORD error = os::ServiceManager::open(os::SC_MANAGER_CONNECT, manager);
  if (error != ERROR_SUCCESS) {
    WriteTraceLine("CFileIo::GetServiceState : --, OpenSCManager Fail(%d)\n", static_cast<int>(error));
    return false;
  }
  os::Service service;
  error = os::Service::open(manager, serviceName, os::SERVICE_QUERY_STATUS, service);
  if (error != ERROR_SUCCESS) {
    WriteTraceLine("CFileIo::GetServiceState : --, OpenService Fail(%d)\n", static_cast<int>(error));
    return false;
  }
  os::ServiceStatus status;
  error = service.queryStatus(status);
  if (error != ERROR_SUCCESS) {
    WriteTraceLine("CFileIo::GetServiceState : --, QueryServiceStatus Fail(%d)\n",
                   static_cast<int>(error));
    return false;
  }
  state = status.dwCurrentState;
  return true;
}

DWORD CFileIo::GetWwanSvcState() {
  // Starts as running, so a failed query reports the service as running, and a caller that tests
  // for "not running" acts only on a real answer.
  DWORD state = os::SERVICE_RUNNING;
  GetServiceState(kWwanServiceName, state);
  return state;
}
