/*
 * Defines the process-wide atomic flags declared in process_flags.h, all starting false or 0, so
 * any thread may read or store them without a lock.
 */
#include "service/worker/process_flags.h"

std::atomic<bool> g_bQueryingOemDll{false};
std::atomic<bool> g_bHpueCorrectionNeeded{false};
std::atomic<bool> g_bHpuePrepared{false};
std::atomic<std::uint32_t> g_dwUIProcessID{0};
std::atomic<bool> g_bEsimRestrictionCheckPending{false};
std::atomic<bool> g_bLowBatteryPending{false};
std::atomic<bool> g_bResumedFromSuspend{false};
std::atomic<bool> g_bBootUpATFailCounted{false};
std::atomic<bool> g_bTestProfileDeleteDone{false};
