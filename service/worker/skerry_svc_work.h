#pragma once
// The service's worker: one process-wide instance that owns the condition events through
// which every watcher wakes the main decision thread, the device events, and the worker's
// flags. Reached from every thread through SkerrySvcWork::getInstance().
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "common/condition_trigger.h"
#include "common/win32_types.h"
#include "imagematch/exports/image_match_exports.h"
#include "os/event.h"
#include "service/worker/event_slot.h"
#include "service/worker/guarded_text.h"

class CFileIo;
class BatteryPowerSupply;

// Signalled by the event sink when the Mobile Broadband interface arrives; created and closed
// with the worker's events.
extern EventSlot g_Event_MBNInterfaceArrival;

class SkerrySvcWork {
 public:
  // The instance, created on the first call. It is never freed: threads that are still
  // running when the service ends may read it up to the end of the process.
  static SkerrySvcWork* getInstance();

  SkerrySvcWork(const SkerrySvcWork&) = delete;
  SkerrySvcWork& operator=(const SkerrySvcWork&) = delete;

  // Creates, in this order, the MBIM-arrival event, the net-adapter arrival and removal
  // events, g_Event_MBNInterfaceArrival, the flash-port arrival event and the 18 condition
  // events (auto-reset, non-signalled). A slot that already holds an event keeps it.
  void initGlobalEvents();
  // Drops the worker's handles of all those events; a thread that still waits on one keeps it.
  void deinitGlobalEvents();

  // Signals the trigger's event (any thread). False when the event does not exist or the
  // index names no trigger; both are traced.
  bool SetConditionEvent(int trigger);
  // Resets the trigger's event; false when it does not exist or the index names no trigger.
  bool resetConditionEvent(int trigger);
  // Resets all 18 in index order; true when every one existed.
  bool resetConditionEvent();
  // Resets the modem-state triggers a fresh decision makes stale: 11, 4, 6, 10, 14.
  void resetWaitTriggers();

  // Handles of the 18 condition events, index for index, for one wait on all of them. An
  // empty handle (events not created) makes os::waitAny fail, as a NULL handle would.
  std::array<os::Event, CONDITIONAL_EVENT_TRIGGER_MAX> conditionEvents() const;

  // ---- start and stop (worker_start.cpp, worker_stop.cpp) ---------------------------------

  // The start sequence: the trace session, the housekeeping of the registry and of older
  // installations, the notifications, the events, the modem interface, the pipe server and
  // the 5G block-list watcher, then the main thread. Returns once the main thread runs.
  void startSkerryServiceWork();
  // The stop sequence: clears m_bRunning, wakes and joins (bounded) every thread the worker
  // started, removes the notifications, closes the events and ends the trace session. No
  // callback of the worker runs after it returns; a thread that did not end is traced and left.
  void stopSkerryServiceWork();
  // A stop asked for from another thread (the control handler, a console event) while the
  // start may still run: clears m_bRunning and wakes every wait of the start and of the
  // worker's threads, so the start returns soon. The stop itself follows on the thread that
  // ran the start. Cleared by the end of the stop.
  void requestStop();
  bool stopRequested() const { return m_bStopRequested.load(); }

  // ---- threads (thread_starters.cpp, main_thread.cpp) -------------------------------------

  // Each starts one registry watcher, traces its "create OK" line and gives it 500 ms.
  void startMonitorFwUpdateRegistryThread();
  void startMonitorSarRegistryThread();
  void startMonitorRatSettingRegistryThread();
  void startmonitorBiosSarReadyThread();
  // Registers for the MBIM interface notifications; after a failure, once more 3000 ms later.
  HRESULT initMBIMInterfaceMonitor();
  // The main thread's body: the rounds of the update decision, until WORK_CLOSE.
  static void implementMainThread();
  // Validates "RATConfiguration" and applies it to the modem; one caller at a time (main
  // thread, RAT watcher).
  static void CheckRatConfigurationProcess();

  // ---- the update decision (decision/) ----------------------------------------------------

  // One wait on the 18 triggers; out: the firmware and SAR modes (both start at -1). 1 decide
  // again with the modes, 2 wait again, 3 end the thread, 4 restart the main loop.
  int waitFwUpdateConditionCheck(int& fwMode, int& sarMode);
  void WaitMbimStatusAtServiceStart(bool bBootup);
  void WaitRegisterStatusAvailable();
  // The first decision after the MBIM wait: 1 when either mode became 1 (update).
  int queryUpdateRegistryInitUpdateMode();
  // Raises either mode to 1 when its package flag asks for an update.
  void CheckUpdateRegistryValue(int& fwMode, int& sarMode);
  // 1 when a package was installed but never unpacked while the net side is in an odd state.
  int ConditionTriggerUpdate();
  // Raises a mode to 1 when its package file changed without a flag.
  void MakeupFwUpdateCheck();
  // 1 done, 0 decide again (a rollback was prepared).
  int StartSkerryingProcess();
  // 1 when the power allows a flash; otherwise shows the notice, keeps the request and gives 0.
  int BatteryLevelCheck();
  // Resets the modem although nothing was flashed; true when the reset succeeded.
  bool TriggerResetForNoNeedFlashCase();
  // 1 when the net adapter's driver is disabled (problem code 22).
  int CheckNetAdapterDriverDisabled();
  // Resets every condition trigger but WORK_CLOSE and BIN_READY: a stop or a BIOS SAR table
  // that came meanwhile is kept.
  void resetAllConditionTriggers();

  // ---- recovery and rollback (decision/) --------------------------------------------------

  // Copies the unpacked images of the last flash to their backup folder (the flash procedure
  // calls them after a successful flash).
  static void backupFwPackageData();
  static void backupSarPackageData();
  // True when a rollback was prepared (both modes 4).
  bool needRollbackCheck();
  // True when an interrupted flash with no MBIM interface asks for recovery (both modes 3).
  bool RecoverFlashConditionCheck();
  // 1 when repeated boot failures ask for recovery (both modes 3).
  int BootupFailureCheck();

  // ---- the flash procedure (flash/) -------------------------------------------------------

  // The final flash state (6, 7 or 8).
  DWORD HandleModemFlash();
  // True when the modem may be taken as back: at service start (bBootup) its MBIM interface
  // arrived, after a flash its net adapter did.
  bool WaitForMbimInterfaceArrival(DWORD timeoutMs, bool bBootup);

  // ---- the image-matching round (bridge/) -------------------------------------------------

  // One query round on the process-wide record: 0 nothing to flash, 1 flash now, 2 flash
  // wanted but the battery is low, 3 nothing to flash and the modem was reset, 4 the PC is
  // still in its out-of-box experience.
  int queryOEMdll();
  // True when the NVM is not synchronised and both modes are 2 (switch).
  static bool nvmBootSigBlockCheck(int fwMode, int sarMode);
  // 0 the modem firmware supports ISED switching, 1 it does not, 2 unknown.
  static int CheckIfModemSupportsIsedByFW(const char* modemVersion);
  // One SAR region decision: true when a new SAR setting was applied.
  static bool SarConditionProposal(SarSwitchCheckFn sarSwitchCheck, const char* regMcc,
                                   bool bIsQzPc, int modemSupportIsedResult);
  // True when the SIM ICCID is a prefix of (or equal to) the provisioning ICCID.
  static bool IsEnableProvisioningIccidWa(const char* provisioningIccid, const char* nextIccid);
  static void WriteImageNamesToFactoryLog(const FwUpdateInfo& info);
  static void storePackageFingerprints(int fwMode, int sarMode);
  // The eSIM restriction decision of the library: true when the modem's value was changed.
  static bool checkEsimRestriction(EsimDisableCheckFn esimDisableCheck);

  // ---- older installations (predecessor_service.cpp) --------------------------------------

  // Stops (with its active dependents) and deletes the predecessor service.
  static void DeleteTarnService();
  static void StopTarnService();

  // ---- the image-matching library (oem_library.cpp) ---------------------------------------

  // Loads the library by full path from the service's folder and calls its InitParameter
  // with the identifier; its result, or 0 when the library or the export is missing.
  static int loadOEMdllInitParameter(const char* wwanConfigId);

  // Starts the NVM synchronisation poller on its own thread (modem arrival, net-adapter
  // arrival); returns after at most 50 ms. Defined with the poller (worker/nvm_sync_polling).
  void startPollingNvmSyncStatus();

  // The notification app's side of the worker (defined in notify/): shows one message,
  // starting the app when needed and permitted; and writes one frame to the app's pipe
  // without starting it.
  void sendMessageToUIThread(const std::wstring& message);
  void CreateFileToApp(const std::wstring& message);

  // Fields, in the order of the Windows original. Flags and counters are atomics; texts and
  // events are guarded by their own lock.
  std::atomic<bool> m_bRunning{false};
  GuardedText<32> m_szPreRegMcc;  // MCC of the last SAR decision
  std::atomic<bool> m_bRegMccCheckPending{true};
  std::atomic<bool> m_bIsFactoryMode{false};
  std::atomic<bool> m_bIsFactoryUpdate{false};
  std::atomic<bool> m_bNeedBiosSarTrigger{true};
  std::atomic<DWORD> m_dwFlashLimitRebootCount{0};
  std::atomic<DWORD> m_ContinousFailure{0};
  std::atomic<std::int32_t> m_dwResetType{2};
  EventSlot m_Event_OnMbimInterfaceArrival;
  std::array<EventSlot, CONDITIONAL_EVENT_TRIGGER_MAX> m_ConditionEvents;
  EventSlot m_Event_NetadapterDeviceArrival;
  EventSlot m_Event_NetadapterDeviceRemoval;
  EventSlot m_Event_FlashPortDeviceArrival;
  std::atomic<BOOL> m_bEurcrptFeature{1};
  // The process-wide file helper (CFileIo::getInstance()) while the worker runs; the helper
  // itself lives to the end of the process, so a thread that read this pointer never holds
  // a dangling one.
  std::atomic<CFileIo*> m_pFileIo{nullptr};
  // Owned: created by the worker's start, unregistered and deleted by its stop.
  std::atomic<BatteryPowerSupply*> m_pPowerSupply{nullptr};
  // Set by requestStop; a start that sees it leaves m_bRunning false and skips its waits.
  std::atomic<bool> m_bStopRequested{false};

 private:
  SkerrySvcWork();  // sets the initial values above and computes the install root
  ~SkerrySvcWork() = default;
};
