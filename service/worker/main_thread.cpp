// The main thread as it stands until the update decision is built: it starts the four
// registry watchers, then waits for WORK_CLOSE (the worker's stop) and ends.
#include "common/condition_trigger.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"

void SkerrySvcWork::implementMainThread() {
  SkerrySvcWork* worker = getInstance();
  WriteTraceLine("SkerrySvcWork::implementMainThread : ++\n");
  // Taken before the watchers start: a stop that comes meanwhile closes the slot, but the
  // event it signalled is this one.
  const os::Event workClose = worker->conditionEvents()[WORK_CLOSE_EVENT_TRIGGER];
  worker->startMonitorFwUpdateRegistryThread();
  worker->startMonitorSarRegistryThread();
  worker->startMonitorRatSettingRegistryThread();
  worker->startmonitorBiosSarReadyThread();
  // WORK_CLOSE is the stop's word to this thread; without that event (never made) the stop
  // signal stands in for it.
  if (workClose.valid())
    workClose.wait(INFINITE);
  else
    worker_stop::sleep(INFINITE);
  WriteTraceLine("SkerrySvcWork::implementMainThread : --\n");
}

void SkerrySvcWork::CheckRatConfigurationProcess() {
  WriteTraceLine("SkerrySvcWork::CheckRatConfigurationProcess : called\n");
}
