#pragma once
// The worker's stop as something a thread can wait on. Every long wait and sleep of a thread
// the worker started (the main thread, the registry watchers, the start sequence itself) also
// wakes on it, so a stop ends them within its bounded joins instead of leaving them blocked
// until the next registry change or the end of the process.
#include "common/win32_types.h"
#include "os/event.h"

namespace worker_stop {

// Set by the worker's stop (and by a stop request that comes during the start); cleared by the
// next start. A manual-reset event: once set, every waiter and every later wait sees it.
void signal();
void clear();
bool signalled();

// Sleeps the documented milliseconds (scaled); false when the stop came first.
bool sleep(DWORD documentedMs);

// Waits for `event` or the stop: WAIT_OBJECT_0 for the event, WAIT_TIMEOUT, kStopped when the
// stop is signalled (checked first), WAIT_FAILED for an empty event.
inline constexpr DWORD kStopped = WAIT_OBJECT_0 + 1;
DWORD waitFor(const os::Event& event, DWORD documentedMs);

}  // namespace worker_stop
