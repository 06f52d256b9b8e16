/*
 * Implements the shared helpers over the worker singleton: waits end early at the worker's stop,
 * and the event is created lazily so that a retry reuses it.
 */
#include "service/watchers/watch_support.h"

#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"

namespace watch {

bool workerRunning() { return SkerrySvcWork::getInstance()->m_bRunning.load(); }

bool WatchedKey::createEvent(bool manualReset) {
  if (!event.valid()) event = os::Event::create(manualReset, false);
  return event.valid();
}

bool waitForChange(const WatchedKey& watched) {
  return worker_stop::waitFor(watched.event, INFINITE) == WAIT_OBJECT_0;
}

bool sleepBeforeRetry() { return worker_stop::sleep(kRetryDelayMs); }

}  // namespace watch
