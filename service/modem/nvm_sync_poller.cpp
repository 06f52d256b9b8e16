#include "service/modem/nvm_sync_poller.h"

#include "os/clock.h"
#include "os/event.h"
#include "os/thread.h"
#include "service/flash/file_io.h"
#include "service/mbim/mbim_layer.h"
#include "service/modem/nvm_commands.h"
#include "service/monitor/device_monitor.h"
#include "service/registry/registry.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

std::atomic<std::int32_t> g_NvmSyncStatus{2};

namespace {

constexpr std::int32_t kNvmSynchronised = 2;
constexpr DWORD kConfirmDelayMs = 3000;
constexpr DWORD kRoundMs = 1000;
constexpr DWORD kServiceRunning = 4;

// Set while a run is active: tested and set in one step, so two runs never overlap.
std::atomic<bool> g_bNvmPollingActive{false};
// Threads started for a run that have not ended yet.
std::atomic<int> g_nvmPollingThreads{0};
constexpr DWORD kStartWaitMs = 50;

// Manual-reset: once the worker stops, every sleeping run wakes. Never destroyed, since a
// poller thread may still be running when the process exits.
const os::Event& stopEvent() {
  static const os::Event* event = new os::Event(os::Event::create(true, false));
  return *event;
}

// Sleeps the documented time; false when the worker stopped meanwhile.
bool sleepUnlessStopped(DWORD ms) { return stopEvent().wait(ms) != WAIT_OBJECT_0; }

class ActiveRun {
 public:
  ~ActiveRun() { g_bNvmPollingActive.store(false); }
};

}  // namespace

bool nvmSyncPollingActive() { return g_bNvmPollingActive.load() || g_nvmPollingThreads.load() > 0; }

bool waitNvmSyncPollingIdle(DWORD timeoutMs) {
  const DWORD slices = timeoutMs / 10 + 1;
  for (DWORD i = 0; i < slices && nvmSyncPollingActive(); ++i) os::sleepMs(10);
  return !nvmSyncPollingActive();
}

DWORD startNvmSyncPollingThread(DWORD timeoutMs) {
  g_nvmPollingThreads.fetch_add(1);
  os::Thread thread;
  const DWORD rc = os::Thread::start(
      [timeoutMs] {
        pollingNvmSyncStatusThread(timeoutMs);
        g_nvmPollingThreads.fetch_sub(1);
      },
      thread);
  if (rc != ERROR_SUCCESS) {
    g_nvmPollingThreads.fetch_sub(1);
    return rc;
  }
  // The run uses only process-wide state that lives to the end of the process, so it may
  // outlive this call; its sleeps end on the worker's stop.
  if (thread.join(kStartWaitMs) != WAIT_OBJECT_0) thread.detach();
  return ERROR_SUCCESS;
}

void stopNvmSyncPolling() { stopEvent().set(); }

void resetNvmSyncPollingStop() { stopEvent().reset(); }

void pollingNvmSyncStatusThread(DWORD timeoutMs) {
  if (g_bNvmPollingActive.exchange(true)) return;
  ActiveRun active;
  WriteTraceLine("SkerrySvcWork::pollingNvmSyncStatusThread : ++\n");
  const int rounds = static_cast<int>((timeoutMs < kRoundMs ? kRoundMs : timeoutMs) / kRoundMs);
  WriteTraceLine("SkerrySvcWork::pollingNvmSyncStatusThread :  Timeout: %d(s)\n", rounds);
  g_NvmSyncStatus.store(static_cast<std::int32_t>(Registry::queryRegistryNvmCheck()));

  int bootSignature = 0;
  int round = 0;
  while (g_NvmSyncStatus.load() != kNvmSynchronised) {
    if (CheckMbimInterfaceConnected() == 1) {
      bootSignature = VEXEL_EXTION_NVM_SYNC_STATUS_QUERY();
    } else if (!DeviceMonitor::IsVexelNetAdapterPresent()) {
      WriteTraceLine(
          "SkerrySvcWork::pollingNvmSyncStatusThread :  NetAdapter driver is not available. Stop pollingNvmSyncStatus\n");
      break;
    } else if (CFileIo::GetWwanSvcState() != kServiceRunning) {
      WriteTraceLine(
          "SkerrySvcWork::pollingNvmSyncStatusThread : WwanAutoConfig service is not running. Stop pollingNvmSyncStatus\n");
      break;
    }

    if (bootSignature == kNvmSynchronised) {
      // Taken as done only when the modem says so twice, 3 s apart.
      if (!sleepUnlessStopped(kConfirmDelayMs)) break;
      bootSignature = VEXEL_EXTION_NVM_SYNC_STATUS_QUERY();
      if (bootSignature == kNvmSynchronised) {
        g_NvmSyncStatus.store(kNvmSynchronised);
        Registry::setRegistryNvmCheck(kNvmSynchronised);
        VEXEL_EXTION_NVM_SYNC_STATUS_SET(1);
        VEXEL_EXTION_NVM_SYNC_STATUS_QUERY();
        SkerrySvcWork::getInstance()->SetConditionEvent(NVM_SYNC_FINISH_EVENT_TRIGGER);
        break;
      }
    }

    if (!sleepUnlessStopped(kRoundMs)) break;
    if (++round >= rounds) break;
  }

  WriteTraceLine("SkerrySvcWork::pollingNvmSyncStatusThread : --\n");
}
