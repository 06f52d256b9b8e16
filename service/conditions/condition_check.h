#pragma once
// The modem condition checks and the user-facing helpers around them: static operations, one
// file per concern beside this header.
#include <cstdint>

class ConditionCheck {
 public:
  // Ends a running notification app, found by its executable name (no-op when none runs).
  static void KillUIAPP();

  // HPUE correction: 1 when the modem's band settings differ from the table's for the
  // registered region; cycles the radio once when they still differ after a correction.
  static int QueryHPUECorrection();
  static void CheckHPUECorrectionRadio();

  // The modem reported a thermal shut-down: tell the user and schedule the modem reset.
  static void ThermalShutdownHandleProcess();

  // ---- pending_checks.cpp: trace only until the checks are built --------------------------

  // Applies a "ModemBlacklist" request to the modem.
  static void CheckConfigModem5GBlacklistProcess();
  // The silent-install reboot limit: the count before this call's count-down (0 for now).
  static std::uint32_t SilentInstallFlashLimitRebootCount();
  // Adapts the modem's unsolicited indications to the screen state.
  static void ControlATURCIndicateThread();

  // Starts the "ModemBlacklist" watcher (service/worker/thread_starters.cpp).
  static void startMonitorConfigModemBlacklistRegistryThread();
};
