// Removal of the predecessor service: two services flashing one modem must never run side by
// side, so every start stops the service of older installations (with its active dependents)
// and deletes it.
#include <vector>

#include "os/clock.h"
#include "os/service.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

// Both the stop and the delete open the service by this name; each 30 s budget below is measured
// from the start tick of the function that uses it, so StopDependentServices and StopTarnService
// each get their own.
constexpr const wchar_t* kPredecessorServiceName = L"Vexel WWAN Skerry Service";
constexpr std::uint64_t kStopTimeoutMs = 30000;
constexpr DWORD kMinPollMs = 1000;
constexpr DWORD kMaxPollMs = 10000;

// Every sleep of the removal is bounded, whatever wait hint a service reports: a hint of 0
// would spin, a huge one would hold the worker's start far beyond the 30 s budget.
DWORD boundedSleepMs(DWORD documentedMs) {
  // Clamps every poll to 1000–10000 ms: a hint of 0 gives 1000, 4000 stays 4000, 25000 gives
  // 10000.
  if (documentedMs < kMinPollMs) return kMinPollMs;
  if (documentedMs > kMaxPollMs) return kMaxPollMs;
  return documentedMs;
}

// 64-bit unsigned difference; exactly 30000 ms elapsed is not yet a timeout, 30001 is.
bool timedOut(std::uint64_t startTick) { return os::tickCountMs() - startTick > kStopTimeoutMs; }

// Stops the active dependents of `service`, each until it reports stopped; false on the first
// failure or when the 30 s since the enumeration began have passed.
bool StopDependentServices(const os::ServiceManager& manager, const os::Service& service) {
  const std::uint64_t startTick = os::tickCountMs();
  DWORD bytesNeeded = 0;
  DWORD count = 0;
  // The sizing call passes no buffer; ERROR_SUCCESS here means there are no active dependents, so
  // there is nothing to stop, and any error other than ERROR_MORE_DATA gives up.
  DWORD rc = service.enumDependents(os::SERVICE_ACTIVE, nullptr, 0, bytesNeeded, count);
  if (rc == ERROR_SUCCESS) return true;
  if (rc != ERROR_MORE_DATA) return false;
  // Entries first, their names behind them in the same buffer; aligned for the entries.
  std::vector<os::EnumServiceStatus> buffer(bytesNeeded / sizeof(os::EnumServiceStatus) + 1);
  // The +1 rounds the entry count up: if an entry were 36 bytes, 100 needed bytes would give
  // 100/36+1 = 3 entries, or 108 bytes.
  rc = service.enumDependents(os::SERVICE_ACTIVE, buffer.data(),
                              static_cast<DWORD>(buffer.size() * sizeof(os::EnumServiceStatus)),
                              bytesNeeded, count);
  if (rc != ERROR_SUCCESS) return false;
  // Dependents are stopped one after another in enumeration order, each waited on until STOPPED;
  // the first failure returns at once and leaves the later ones running.
  for (DWORD index = 0; index < count; ++index) {
    os::Service dependent;
    if (os::Service::open(manager, buffer[index].lpServiceName,
                          os::SERVICE_STOP | os::SERVICE_QUERY_STATUS, dependent) != ERROR_SUCCESS)
      return false;
    os::ServiceStatus status;
    if (dependent.control(os::SERVICE_CONTROL_STOP, status) != ERROR_SUCCESS) return false;
    // The control's reply may already say STOPPED, in which case no sleep happens.
    while (status.dwCurrentState != os::SERVICE_STOPPED) {
      if (timedOut(startTick)) return false;
      os::sleepMs(boundedSleepMs(status.dwWaitHint));
      if (dependent.queryStatus(status) != ERROR_SUCCESS) return false;
    }
  }
  return true;
}

}  // namespace

// Opens the manager and the service, then either waits out a stop already in progress or stops the
// dependents and sends the stop, polling until STOPPED; every failure or timeout is traced and
// simply returns.
void SkerrySvcWork::StopTarnService() {
  const std::uint64_t startTick = os::tickCountMs();
  os::ServiceManager manager;
  DWORD rc = os::ServiceManager::open(os::SC_MANAGER_ALL_ACCESS, manager);
  if (rc != ERROR_SUCCESS) {
    WriteTraceLine("SkerrySvcWork::StopTarnService : OpenSCManager failed (%d)\n", static_cast<int>(rc));
    return;
  }
  os::Service service;
  rc = os::Service::open(manager, kPredecessorServiceName,
                         os::SERVICE_STOP | os::SERVICE_QUERY_STATUS | os::SERVICE_ENUMERATE_DEPENDENTS,
                         service);
  if (rc != ERROR_SUCCESS) {
    WriteTraceLine("SkerrySvcWork::StopTarnService : OpenService failed (%d)\n", static_cast<int>(rc));
    return;
  }
  auto query = [&](os::ServiceStatusProcess& status) {
    const DWORD result = service.queryStatusEx(status);
    if (result != ERROR_SUCCESS)
      WriteTraceLine("SkerrySvcWork::StopTarnService : QueryServiceStatusEx failed (%d)\n",
                     static_cast<int>(result));
    return result == ERROR_SUCCESS;
  };
  os::ServiceStatusProcess status;
  if (!query(status)) return;
  if (status.dwCurrentState == os::SERVICE_STOPPED) {
    WriteTraceLine("SkerrySvcWork::StopTarnService : Service is already stopped.\n");
    return;
  }
  // A stop already under way is waited on instead of sending a second stop; the hint is cut to a
  // tenth first, so 30000 polls every 3000 ms and 4000 gives 400, raised to 1000.
  while (status.dwCurrentState == os::SERVICE_STOP_PENDING) {
    WriteTraceLine("SkerrySvcWork::StopTarnService : Service stop pending...\n");
    if (timedOut(startTick)) {
      WriteTraceLine("SkerrySvcWork::StopTarnService : Service stop timed out.\n");
      return;
    }
    os::sleepMs(boundedSleepMs(status.dwWaitHint / 10));
    if (!query(status)) return;
    if (status.dwCurrentState == os::SERVICE_STOPPED) {
      WriteTraceLine("SkerrySvcWork::StopTarnService : Service stopped successfully.\n");
      return;
    }
    if (timedOut(startTick)) {
      WriteTraceLine("SkerrySvcWork::StopTarnService : Service stop timed out.\n");
      return;
    }
  }
  // Its result is ignored: the stop control is sent even when a dependent could not be stopped.
  StopDependentServices(manager, service);
  os::ServiceStatus controlStatus;
  rc = service.control(os::SERVICE_CONTROL_STOP, controlStatus);
  if (rc != ERROR_SUCCESS) {
    WriteTraceLine("SkerrySvcWork::StopTarnService : ControlService failed (%d)\n", static_cast<int>(rc));
    return;
  }
  // The first pass uses the state and hint from the control's reply, later passes those of the
  // last query; startTick is shared with the pending loop, so time spent there counts against the
  // same 30 s.
  DWORD waitHint = controlStatus.dwWaitHint;
  for (DWORD state = controlStatus.dwCurrentState; state != os::SERVICE_STOPPED;
       state = status.dwCurrentState, waitHint = status.dwWaitHint) {
    if (timedOut(startTick)) {
      WriteTraceLine("SkerrySvcWork::StopTarnService : Wait timed out\n");
      return;
    }
    os::sleepMs(boundedSleepMs(waitHint));
    if (!query(status)) return;
  }
  WriteTraceLine("SkerrySvcWork::StopTarnService : Service stopped successfully\n");
}

// The delete is attempted whatever the stop achieved, since StopTarnService reports no result; a
// second manager handle is opened with only DELETE access on the service.
void SkerrySvcWork::DeleteTarnService() {
  StopTarnService();
  os::ServiceManager manager;
  DWORD rc = os::ServiceManager::open(os::SC_MANAGER_ALL_ACCESS, manager);
  if (rc != ERROR_SUCCESS) {
    WriteTraceLine("SkerrySvcWork::DeleteTarnService : OpenSCManager failed (%d)\n", static_cast<int>(rc));
    return;
  }
  os::Service service;
  rc = os::Service::open(manager, kPredecessorServiceName, os::DELETE, service);
  if (rc != ERROR_SUCCESS) {
    WriteTraceLine("SkerrySvcWork::DeleteTarnService : OpenService failed (%d)\n", static_cast<int>(rc));
    return;
  }
  // The result is only traced; callers learn nothing of a failed delete.
  rc = service.remove();
  if (rc == ERROR_SUCCESS)
    WriteTraceLine("SkerrySvcWork::DeleteTarnService : Service deleted successfully\n");
  else
    WriteTraceLine("SkerrySvcWork::DeleteTarnService : DeleteService failed (%d)\n", static_cast<int>(rc));
}
