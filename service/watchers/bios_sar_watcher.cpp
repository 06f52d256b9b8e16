// The BIOS SAR watcher: another vendor's service publishes "BiosSarState" when the BIOS SAR
// table is ready. Polled every 5 s, at most 36 times, while BIOS SAR updates are enabled.
#include "common/condition_trigger.h"
#include "service/registry/registry.h"
#include "service/watchers/watch_support.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"

namespace {

constexpr int kMaxPolls = 36;
constexpr DWORD kPollMs = 5000;
constexpr DWORD kStateReady = 1;
constexpr DWORD kStateNotReady = 0;
constexpr DWORD kStateMissing = 7;

// True when the ready trigger was signalled (the thread then ends without touching
// m_bNeedBiosSarTrigger: the main thread consumes it).
bool pollUntilReady(SkerrySvcWork& worker) {
  for (int poll = 0; poll < kMaxPolls && watch::workerRunning(); ++poll) {
    const DWORD state = Registry::QueryRegistryWccdStatus();
    if (state == kStateNotReady || state == kStateMissing) {
      if (!worker_stop::sleep(kPollMs)) return false;
      continue;
    }
    if (state == kStateReady) {
      WriteTraceLine("Registry::monitorBiosSarReadyThread : BIOS SAR binary status: Ready.\n");
      // Without the trigger nobody could consume the table: the watcher ends as when it gives up.
      if (!worker.m_ConditionEvents[BIN_READY_TRIGGER].exists()) return false;
      WriteTraceLine("Registry::monitorBiosSarReadyThread : Trigger BIOS SAR ready event.\n");
      worker.SetConditionEvent(BIN_READY_TRIGGER);
      return true;
    }
    WriteTraceLine("Registry::monitorBiosSarReadyThread : Exit BIOS SAR trigger event. ERROR code: %d\n",
                   static_cast<int>(state));
    return false;
  }
  return false;
}

}  // namespace

void Registry::monitorBiosSarReadyThread() {
  SkerrySvcWork& worker = *SkerrySvcWork::getInstance();
  WriteTraceLine("Registry::monitorBiosSarReadyThread : ++\n");
  if (QueryRegistryIsBiosSarEnable() != 1) {
    WriteTraceLine("Registry::monitorBiosSarReadyThread : Not support BIOS SAR update.\n");
  } else if (pollUntilReady(worker)) {
    return;
  }
  worker.m_bNeedBiosSarTrigger = false;
  WriteTraceLine("Registry::monitorBiosSarReadyThread : --\n");
}
