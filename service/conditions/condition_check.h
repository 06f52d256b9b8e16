#pragma once
// The modem condition checks and the user-facing helpers around them: static operations, one
// file per concern beside this header.
#include <cstdint>

#include "common/win32_types.h"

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

  // ---- radio settings (pending_radio_checks.cpp until they are built) ---------------------

  // Whether the PC's maker is Qz.
  static bool IsQzPc();
  // The modem's firmware version text (at most 35 characters) into a caller buffer of 40
  // zeroed bytes: 1 when filled, else 0.
  static int GetWwanModemVer(char* version);
  // The SAR queries: the status, or the error value of each (2, 4, 2, 2).
  static int QueryBodySarStatus();
  static int QueryTaSarStatusIsedSupport();
  static int QueryTaSarStatusIsedNotSupport();
  static int QueryDBOffsetStatus();
  static int SarTypeCondition(int bodySar, int tasSar, bool newFw);
  static bool IsSarParameterSupportIsedSwitch();
  // Applies the requested SAR type and 3 dB offset; true when one of them succeeded.
  static bool ConditionSarCheckResponse(int* SarMode, int* DBOffSet, int modemSupportIsedResult);
  // 1 when "RATCorrection" is 1.
  static int IsRATCorrectionAllowed();
  // Always 1; checks the subsystem ID against the 4G-only modules.
  static int CheckIs4GModule(const char* subsysId);
  // Starts the flexible-RAT check on its own thread.
  static void WWANFlexThread();
  // Writes the wanted HPUE settings: 1 on success.
  static int PerformHPUECorrection();

  // ---- PC-specific configuration and eSIM (pending_pc_checks.cpp until they are built) ----

  // Whether this PC is a PCIe-only model.
  static bool CheckSKUIDIsInPCIeOnlyList();
  // 1 when the modem's dual-IPC configuration was read; *pcieOnly 1 when it is PCIe-only.
  static DWORD CheckQueryPCIEOnlyEnable(int* pcieOnly);
  // The PC maker Olim's eSIM switch: true when the modem's restriction value was changed.
  static bool OlimEsimFeatureCheck();
  // Whether the eSIM test profiles must be deleted for this IMEI; and deleting them.
  static bool CheckDeleteProfileisNeed(const char* imei);
  static bool DoDeleteProfile();
  // Evaluates the customization table and switches the modem's ports where needed.
  static void CustomizationSetting();
  // Starts the carrier UICC key threads.
  static void AddRegistryUICCThread();
  // Shows a notice through the notification app: 0 reset, 1 to 4 the battery notices.
  static void RestModemUIShowCaller(int noticeType);

  // The trigger rule: 1 when a package flag value asks for an update (1, 2, 3 or 6), else 0.
  static DWORD ConsiderUpdateRegistry(DWORD packageFlag);
  // 1 when low-battery notices may be shown ("LowPowerUpdate"), else 0.
  static DWORD IsPowerNotificationAllowed();

  // Starts the "ModemBlacklist" watcher (service/worker/thread_starters.cpp).
  static void startMonitorConfigModemBlacklistRegistryThread();
};
