// The waits of the package watchers while their key cannot be opened or created: one change
// below the parent key (a driver being installed) is enough to try again.
#include "service/registry/registry.h"
#include "service/watchers/watch_support.h"
#include "service/worker/tracing.h"

namespace {

constexpr const wchar_t* kWudfServicesKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\WUDF\\Services";
constexpr const wchar_t* kControlKey = L"SYSTEM\\CurrentControlSet\\Control";

// Waits for one change below parent and retries each failed step after the retry delay. Every exit
// returns, whether a change came, the wait failed or the worker stopped.
DWORD waitBelowParent(const char* prefix, const wchar_t* parent) {
  WriteTraceLine("%s++\n", prefix);
  while (watch::workerRunning()) {
    watch::WatchedKey watched;
    if (!watched.createEvent(false)) {
      WriteTraceLine("%sCreateEvent FAIL, monitor again after 5s\n", prefix);
      if (!watch::sleepBeforeRetry()) break;
      continue;
    }
    // A parent that cannot be opened is tried again after the delay; it does not end the wait.
    if (watched.open(parent) != ERROR_SUCCESS) {
      watched.close();
      if (!watch::sleepBeforeRetry()) break;
      continue;
    }
    // Watches the whole subtree for value writes and for subkeys that are added or removed.
    if (watched.registerChange(true, watch::kChangeLastSet | watch::kChangeName) != ERROR_SUCCESS) {
      watched.close();
      WriteTraceLine("%s\t RegNotifyChangeKeyValue FAIL, monitor again after 5s\n", prefix);
      if (!watch::sleepBeforeRetry()) break;
      continue;
    }
    WriteTraceLine("%s\t WaitForSingleObject, wait registry to be changed...\n", prefix);
    const bool changed = watch::waitForChange(watched);
    if (changed) WriteTraceLine("%s\t Registry is changed\n", prefix);
    watched.close();
    // Only one wait is made, and the caller then tries its own key again whatever the outcome.
    break;
  }
  // Always 0, so callers cannot tell a change from a stop or a failure.
  return 0;
}

}  // namespace

DWORD Registry::monitorWUDFService() {
  return waitBelowParent("Registry::monitorWUDFService : ", kWudfServicesKey);
}

DWORD Registry::monitorSarCfgFartherRegPath() {
  return waitBelowParent("Registry::monitorSarCfgFartherRegPath : ", kControlKey);
}
