// Applies the requested radio access technologies ("RATConfiguration") to the modem.
#include <mutex>

#include "service/decision/decision_state.h"
#include "service/modem/device_service_commands.h"
#include "service/registry/registry.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"

namespace {
constexpr DWORD kNoRatRequest = 255;
// The main thread and the RAT watcher both apply the setting; one at a time, so a query and
// the set that follows it are never interleaved with the other's.
std::mutex g_ratLock;
}  // namespace

void SkerrySvcWork::CheckRatConfigurationProcess() {
  std::lock_guard<std::mutex> one(g_ratLock);
  const DWORD requested = Registry::CheckRatConfigurationRegistry(Registry::queryRegistryRATConfiguration());
  if (requested == kNoRatRequest) {
    WriteTraceLine("SkerrySvcWork::CheckRatConfigurationProcess : registry is invalid or 0xff, service will do nothing for RAT setting\n");
    return;
  }
  if (!decision::mbimInterfaceConnected()) {
    WriteTraceLine("SkerrySvcWork::CheckRatConfigurationProcess : MBIM interface is not available, service will do nothing for RAT setting\n");
    return;
  }
  unsigned current = 0;
  if (QUERY_MBIM_RAT_CONFIGURATION(&current) != S_OK) {
    WriteTraceLine("SkerrySvcWork::CheckRatConfigurationProcess : QUERY_MBIM_RAT_CONFIGURATION FAILED, service will do nothing for RAT setting\n");
    return;
  }
  if (current == requested)
    return;
  if (SET_MBIM_RAT_CONFIGURATION(requested) != S_OK) {
    WriteTraceLine("SkerrySvcWork::CheckRatConfigurationProcess : SET_MBIM_RAT_CONFIGURATION FAILED!!!, retry: %d\n", 1);
    worker_stop::sleep(1000);
    SET_MBIM_RAT_CONFIGURATION(requested);
  }
}
