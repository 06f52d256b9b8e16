// The starters of the worker's long-lived threads: the registry watchers and the MBIM
// interface monitor. Each watcher thread is kept so that the worker's stop can join it.
#include "service/conditions/condition_check.h"
#include "service/mbim/mbim_layer.h"
#include "service/registry/registry.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"
#include "service/worker/worker_threads.h"

namespace {

// How long a starter gives its new thread, as it would wait on the thread's handle.
constexpr DWORD kStarterWaitMs = 500;
constexpr DWORD kMbimRetryDelayMs = 3000;

// Starts the watcher, traces "<starter> : Thread: <name> create OK" and gives it 500 ms. A
// failed start is silent.
void startWatcher(const char* owner, const char* starter, const char* name, void (*body)()) {
  if (worker_threads::start(name, body) != ERROR_SUCCESS) return;
  WriteTraceLine("%s::%s : Thread: %s create OK\n", owner, starter, name);
  worker_threads::waitStarted(name, kStarterWaitMs);
}

}  // namespace

void SkerrySvcWork::startMonitorFwUpdateRegistryThread() {
  startWatcher("SkerrySvcWork", "startMonitorFwUpdateRegistryThread", "monitorFwUpdateRegistryThread",
               Registry::monitorFwUpdateRegistryThread);
}

void SkerrySvcWork::startMonitorSarRegistryThread() {
  startWatcher("SkerrySvcWork", "startMonitorSarRegistryThread", "monitorSarRegistryThread",
               Registry::monitorSarRegistryThread);
}

void SkerrySvcWork::startMonitorRatSettingRegistryThread() {
  startWatcher("SkerrySvcWork", "startMonitorRatSettingRegistryThread",
               "monitorRatSettingRegistryThread", Registry::monitorRatSettingRegistryThread);
}

void SkerrySvcWork::startmonitorBiosSarReadyThread() {
  startWatcher("SkerrySvcWork", "startmonitorBiosSarReadyThread", "monitorBiosSarReadyThread",
               Registry::monitorBiosSarReadyThread);
}

void ConditionCheck::startMonitorConfigModemBlacklistRegistryThread() {
  startWatcher("ConditionCheck", "startMonitorConfigModemBlacklistRegistryThread",
               "monitorConfigModemBlacklistRegistryThread",
               Registry::monitorConfigModemBlacklistRegistryThread);
}

HRESULT SkerrySvcWork::initMBIMInterfaceMonitor() {
  const HRESULT first = InitRegisterMBIMInterface();
  if (first >= 0) return first;
  // A stop during the start skips the retry's wait, not the retry: the stop removes what it
  // registers anyway.
  worker_stop::sleep(kMbimRetryDelayMs);
  WriteTraceLine("SkerrySvcWork::initMBIMInterfaceMonitor : FATAL ERROR: InitRegisterMBIMInterface FAILED\n");
  return InitRegisterMBIMInterface();
}
