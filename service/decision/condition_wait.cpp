// One wait of the main thread on its 18 condition triggers, and what each trigger decides.
#include "common/condition_trigger.h"
#include "service/conditions/condition_check.h"
#include "service/decision/decision_state.h"
#include "service/flash/file_io.h"
#include "service/modem/nvm_commands.h"
#include "service/monitor/device_monitor.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"

namespace {

// The return codes the main thread's wait step acts on: 1 decide with the modes given, 2 wait
// again, 3 end the thread, 4 reset every trigger and start a new round.
constexpr int kDecide = 1;
constexpr int kWaitAgain = 2;
constexpr int kEndThread = 3;
constexpr int kRestartLoop = 4;
// Pause after a package or interface trigger, before the package flags are read or the registry
// value is checked.
constexpr DWORD kSettleMs = 2000;
constexpr DWORD kFailedWaitPauseMs = 1000;

bool suspended() { return DeviceMonitor::m_DevicePowerStatus.load() == DEVICE_SUSPENDED; }

void traceSuspended() {
  WriteTraceLine("SkerrySvcWork::waitFwUpdateConditionCheck :  Device is in SUSPENDED status, NOT_TO_QUERY_OEM_DLL\n");
}

void traceFwRecovery() {
  WriteTraceLine("SkerrySvcWork::waitFwUpdateConditionCheck :  Due to MBIM interface not available, Set FwUpdateMode::FwRecovery\n");
}

}  // namespace

// Resets every trigger from FW_UPGRADE_EVENT_TRIGGER up to, but not including, BIN_READY_TRIGGER,
// so the BIN_READY event itself is left as it is.
void SkerrySvcWork::resetAllConditionTriggers() {
  for (int trigger = FW_UPGRADE_EVENT_TRIGGER; trigger < BIN_READY_TRIGGER; ++trigger)
    resetConditionEvent(trigger);
}

// Both outputs start at None, so branches that set neither, such as the close, suspend and
// BIN_READY triggers, hand back the None pair.
int SkerrySvcWork::waitFwUpdateConditionCheck(int& fwMode, int& sarMode) {
  fwMode = FwUpdateMode::FwNone;
  sarMode = SarAntUpdateMode::SarAntNone;
  WriteTraceLine("SkerrySvcWork::waitFwUpdateConditionCheck : ++\n");
  WriteTraceLine("SkerrySvcWork::waitFwUpdateConditionCheck : ============ Waiting for event trigger ============\n");

  const auto events = conditionEvents();
  const DWORD waited = os::waitAny(events, INFINITE);
  // The index of the signalled event is taken as the trigger number, e.g. WAIT_OBJECT_0 + 3 gives
  // trigger 3; a failed wait lands outside 0 to CONDITIONAL_EVENT_TRIGGER_MAX and is handled as
  // unknown.
  const int trigger = static_cast<int>(waited - WAIT_OBJECT_0);
  int result = kDecide;
  if (waited < WAIT_OBJECT_0 || trigger < 0 || trigger >= CONDITIONAL_EVENT_TRIGGER_MAX) {
    WriteTraceLine("SkerrySvcWork::waitFwUpdateConditionCheck : ============ EventTrigger: UNKNOWN ============\n");
    // Never a spin: a stopped worker ends the thread, otherwise the next wait comes a second
    // later.
    if (!m_bRunning.load() || !worker_stop::sleep(kFailedWaitPauseMs))
      result = kEndThread;
    else
      result = kWaitAgain;
    WriteTraceLine("SkerrySvcWork::waitFwUpdateConditionCheck : -- %d\n", result);
    return result;
  }
  WriteTraceLine("SkerrySvcWork::waitFwUpdateConditionCheck : ============ EventTrigger (%d): %ls ============\n",
                 trigger, conditionTriggerName(trigger));

  // Each case leaves `result` as the table gives it; a suspended check that hits sets it to 2.
  const auto suspendedCheck = [&]() {
    if (!suspended()) return false;
    traceSuspended();
    result = kWaitAgain;
    return true;
  };

  switch (trigger) {
    case WORK_CLOSE_EVENT_TRIGGER:
      result = kEndThread;
      break;

    case FW_UPGRADE_EVENT_TRIGGER: {
      resetConditionEvent(FW_UPGRADE_EVENT_TRIGGER);
      worker_stop::sleep(kSettleMs);
      if (suspendedCheck()) break;
      fwMode = FwUpdateMode::FwUpdate;
      // Example: with Config_Inst at 6 this gives FwUpdate and SarAntUpdate and clears the SAR
      // trigger, so the next wait does not decide the same pair again; with Config_Inst at 0 it
      // gives FwUpdate and SarAntSwitch.
      const DWORD sarFlag = decision::readSarPackageFlag();
      if (ConditionCheck::ConsiderUpdateRegistry(sarFlag)) {
        WriteTraceLine("SkerrySvcWork::waitFwUpdateConditionCheck :  Get dwNewSarPackage: %d, Set SarAntUpdateMode::SarAntUpdate\n",
                       static_cast<int>(sarFlag));
        sarMode = SarAntUpdateMode::SarAntUpdate;
        resetConditionEvent(SAR_UPGRADE_EVENT_TRIGGER);
      } else {
        sarMode = SarAntUpdateMode::SarAntSwitch;
      }
      break;
    }

    case SAR_UPGRADE_EVENT_TRIGGER: {
      resetConditionEvent(SAR_UPGRADE_EVENT_TRIGGER);
      worker_stop::sleep(kSettleMs);
      if (suspendedCheck()) break;
      sarMode = SarAntUpdateMode::SarAntUpdate;
      // This read puts NewFwPackage_Ext back to 0 when it was 1, so a later trigger does not see
      // that request again.
      const DWORD fwFlag = decision::readFirmwarePackageFlag("SkerrySvcWork::waitFwUpdateConditionCheck");
      if (ConditionCheck::ConsiderUpdateRegistry(fwFlag)) {
        WriteTraceLine("SkerrySvcWork::waitFwUpdateConditionCheck :  Get dwNewFwPackage: %d, Set FwUpdateMode::FwUpdate\n",
                       static_cast<int>(fwFlag));
        fwMode = FwUpdateMode::FwUpdate;
        resetConditionEvent(FW_UPGRADE_EVENT_TRIGGER);
      } else if (decision::mbimInterfaceConnected()) {
        fwMode = FwUpdateMode::FwSwitch;
      } else {
        traceFwRecovery();
        fwMode = FwUpdateMode::FwRecovery;
      }
      break;
    }

    case MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER:
      CreateFileToApp(L"MBIM_ARRIVAL");
      resetConditionEvent(MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER);
      if (suspendedCheck()) break;
      // Only with a connected interface are the SIM slot, registration, RAT setting and 5G list
      // handled; either way the decision becomes the Switch pair and goes through
      // CheckUpdateRegistryValue after the settle pause.
      if (decision::mbimInterfaceConnected()) {
        unsigned simSlot = 0;
        VEXEL_EXTION_NVM_SIMSLOT_QUERY(&simSlot);
        WaitRegisterStatusAvailable();
        CheckRatConfigurationProcess();
        ConditionCheck::CheckConfigModem5GBlacklistProcess();
      }
      fwMode = FwUpdateMode::FwSwitch;
      sarMode = SarAntUpdateMode::SarAntSwitch;
      worker_stop::sleep(kSettleMs);
      CheckUpdateRegistryValue(fwMode, sarMode);
      resetWaitTriggers();
      break;

    case SIM_REMOVE_EVENT_TRIGGER:
      resetConditionEvent(SIM_REMOVE_EVENT_TRIGGER);
      if (suspendedCheck()) break;
      // The same flag the start-up decisions raise before each image-matching round.
      g_bEsimRestrictionCheckPending.store(true);
      fwMode = FwUpdateMode::FwSwitch;
      sarMode = SarAntUpdateMode::SarAntSwitch;
      break;

    case FW_RECOVERY_EVENT_TRIGGER:
      if (suspendedCheck()) break;
      fwMode = FwUpdateMode::FwRecovery;
      sarMode = SarAntUpdateMode::SarAntRecovery;
      break;

    case FW_ROLLBACK_EVENT_TRIGGER:
      if (suspendedCheck()) break;
      fwMode = FwUpdateMode::FwRollback;
      sarMode = SarAntUpdateMode::SarAntRollback;
      break;

    case BATTERY_PLUGIN_EVENT_TRIGGER:
    case USER_LOGON_EVENT_TRIGGER: {
      resetConditionEvent(trigger);
      if (suspendedCheck()) break;
      // The kept pair is used only for the charger trigger and stays kept until
      // StartSkerryingProcess drops it, so repeated plug-ins repeat the same recovery or rollback.
      if (trigger == BATTERY_PLUGIN_EVENT_TRIGGER) {
        // A recovery or rollback refused for low battery is what the charger was waited for.
        if (const auto kept = decision::keptLowBatteryPair()) {
          fwMode = kept->first;
          sarMode = kept->second;
          break;
        }
      }
      fwMode = FwUpdateMode::FwSwitch;
      sarMode = SarAntUpdateMode::SarAntSwitch;
      if (ConditionCheck::ConsiderUpdateRegistry(
              decision::readFirmwarePackageFlag("SkerrySvcWork::waitFwUpdateConditionCheck")))
        fwMode = FwUpdateMode::FwUpdate;
      if (ConditionCheck::ConsiderUpdateRegistry(decision::readSarPackageFlag())) {
        sarMode = SarAntUpdateMode::SarAntUpdate;
        // A SAR package with no firmware package and no interface turns the firmware side into
        // recovery: e.g. NewFwPackage 0, Config_Inst 6 and the interface down give FwRecovery and
        // SarAntUpdate.
        if (fwMode == FwUpdateMode::FwSwitch && !decision::mbimInterfaceConnected()) {
          traceFwRecovery();
          fwMode = FwUpdateMode::FwRecovery;
        }
      }
      break;
    }

    case SYSTEM_RESUME_SUSPEND_EVENT_TRIGGER:
      resetConditionEvent(SYSTEM_RESUME_SUSPEND_EVENT_TRIGGER);
      result = kRestartLoop;
      break;

    case CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER:
      resetConditionEvent(CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER);
      fwMode = FwUpdateMode::FwNone;
      sarMode = SarAntUpdateMode::SarAntNone;
      // The check's answer is not needed: the modes stay None either way, and an awake device
      // returns 1, so the main thread decides with the None pair.
      suspendedCheck();
      break;

    case SYSTEM_SUSPEND_EVENT_TRIGGER:
      resetConditionEvent(SYSTEM_SUSPEND_EVENT_TRIGGER);
      result = kWaitAgain;
      break;

    case BIN_READY_TRIGGER:
      resetConditionEvent(BIN_READY_TRIGGER);
      // BiosSarUpdate is set in the record before m_bNeedBiosSarTrigger is cleared; result stays 1
      // with the None pair, so the next decision runs with BiosSarUpdate at 1 and the flash step
      // puts it back to 0.
      CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) { info.BiosSarUpdate = 1; });
      WriteTraceLine("SkerrySvcWork::waitFwUpdateConditionCheck : Trigger BiosSar event,Set BiosSarUpdate to 1 \n");
      m_bNeedBiosSarTrigger.store(false);
      WriteTraceLine("SkerrySvcWork::waitFwUpdateConditionCheck : Trigger BiosSar event,Set m_bNeedBiosSarTrigger to false \n");
      break;

    default:  // 4, 6, 10, 11, 16: the modem's state changed
      // A suspended device still has its wait triggers reset here before the thread waits again.
      if (suspended()) {
        resetWaitTriggers();
        traceSuspended();
        result = kWaitAgain;
        break;
      }
      WaitRegisterStatusAvailable();
      resetWaitTriggers();
      g_bEsimRestrictionCheckPending.store(true);
      fwMode = FwUpdateMode::FwSwitch;
      sarMode = SarAntUpdateMode::SarAntSwitch;
      CheckUpdateRegistryValue(fwMode, sarMode);
      break;
  }
  WriteTraceLine("SkerrySvcWork::waitFwUpdateConditionCheck : -- %d\n", result);
  return result;
}
