#pragma once
// NVM synchronisation polling: after a flash the modem synchronises its NVM; the service polls
// the boot signature until the modem reports it done twice, 3 s apart, then records it and
// wakes the main thread with NVM_SYNC_FINISH.
#include <atomic>
#include <cstdint>

#include "common/win32_types.h"

// 2 (synchronised) at process start; each run loads it from "NvmCheckStatus" (-1 when missing).
extern std::atomic<std::int32_t> g_NvmSyncStatus;

// One polling run of at most `timeoutMs` (whole seconds, at least one round). A run started
// while another is active returns at once.
void pollingNvmSyncStatusThread(DWORD timeoutMs);

// Starts a run on its own thread and waits at most 50 ms for it; the thread then runs on by
// itself. ERROR_SUCCESS, or why no thread could be started.
DWORD startNvmSyncPollingThread(DWORD timeoutMs);

// Whether a run is active now, or a thread for one was started and has not ended.
bool nvmSyncPollingActive();
// Waits (documented ms, scaled) until no run is active; false when one still is.
bool waitNvmSyncPollingIdle(DWORD timeoutMs);

// The worker's stop: a run that sleeps wakes and ends. Until resetNvmSyncPollingStop (the
// worker's next start), runs end at their first sleep.
void stopNvmSyncPolling();
void resetNvmSyncPollingStop();
