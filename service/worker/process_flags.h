#pragma once
// Process-wide flags that several subsystems read and write from their own threads.
#include <atomic>
#include <cstdint>

// Set while the library part of an image-matching round runs; a modem removal then keeps the
// update record the round is reading.
extern std::atomic<bool> g_bQueryingOemDll;
// Set when HPUE correction applies to the registered region; the next round performs it.
extern std::atomic<bool> g_bHpueCorrectionNeeded;
// Set after a round performed the HPUE correction, so the radio check may follow.
extern std::atomic<bool> g_bHpuePrepared;
// Process id of the notification app as last found or started; 0 when none.
extern std::atomic<std::uint32_t> g_dwUIProcessID;
// The eSIM restriction must be evaluated again at the next image-matching round.
extern std::atomic<bool> g_bEsimRestrictionCheckPending;
// A flash was refused for low battery; the power-source notification signals BATTERY_PLUGIN
// when the PC goes on external power while it is set.
extern std::atomic<bool> g_bLowBatteryPending;
// Set by the resume broadcast; cleared by a round that passed the modem-information step.
extern std::atomic<bool> g_bResumedFromSuspend;
// "BootupATFailure" was raised once in this service run.
extern std::atomic<bool> g_bBootUpATFailCounted;
// The eSIM test-profile deletion was attempted in this service run.
extern std::atomic<bool> g_bTestProfileDeleteDone;
