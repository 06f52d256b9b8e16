// The main thread: the one thread that decides when the modem is flashed. Each round waits for
// the modem's interface, takes the start-up decisions, asks the image-matching round, flashes
// when it must, and then sleeps on the condition triggers until something changes.
#include "common/condition_trigger.h"
#include "service/conditions/condition_check.h"
#include "service/decision/decision_state.h"
#include "service/flash/file_io.h"
#include "service/monitor/device_monitor.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"

namespace {

enum class Step { Decide, Flash, Wait, NextRound, End };

constexpr int kFlashNow = 1;
constexpr int kBatteryLow = 2;

// One image-matching round; where it goes next. A "flash now" refused for low battery leaves
// its prepared flash data behind, emptied so that it never reads as an interrupted flash.
int queryRound(SkerrySvcWork* worker) {
  const int result = worker->queryOEMdll();
  if (result == kBatteryLow) CFileIo::CleanFlashDataFolder();
  return result;
}

// Steps 4 to 8 of a round: the decisions taken before the first wait.
Step startUpDecision(SkerrySvcWork* worker) {
  if (worker->queryUpdateRegistryInitUpdateMode() == 1) {
    g_bEsimRestrictionCheckPending.store(true);
    const int result = queryRound(worker);
    if (result == kFlashNow) return Step::Flash;
    if (result != 0) return Step::Wait;
  }
  if (worker->BootupFailureCheck() == 1) return Step::Decide;
  if (worker->ConditionTriggerUpdate() == 1) {
    g_bEsimRestrictionCheckPending.store(true);
    decision::setModes(FwUpdateMode::FwUpdate, SarAntUpdateMode::SarAntUpdate);
    return Step::Decide;
  }
  if (worker->RecoverFlashConditionCheck()) {
    g_bEsimRestrictionCheckPending.store(true);
    const int result = queryRound(worker);
    if (result == kFlashNow) return Step::Flash;
    if (result != 0) return Step::Wait;
  }
  g_bEsimRestrictionCheckPending.store(true);
  decision::setModes(FwUpdateMode::FwSwitch, SarAntUpdateMode::SarAntSwitch);
  worker->MakeupFwUpdateCheck();
  worker->resetWaitTriggers();
  worker->resetConditionEvent(SYSTEM_RESUME_SUSPEND_EVENT_TRIGGER);
  worker->resetConditionEvent(FLASH_LIMIT_REBOOT_COUNT_RELEASE_TRIGGER);
  return queryRound(worker) == kFlashNow ? Step::Flash : Step::Wait;
}

Step decide(SkerrySvcWork* worker) {
  const FwUpdateInfo info = CFileIo::getInstance()->getFwUpdateInfo();
  WriteTraceLine("SkerrySvcWork::implementMainThread : FwUpdateMode: %d\n", info.FwUpdateMode);
  WriteTraceLine("SkerrySvcWork::implementMainThread : SarAntUpdateMode: %d\n", info.SarAntUpdateMode);
  WriteTraceLine("SkerrySvcWork::implementMainThread : BIosSarUpdateMode: %d\n", info.BiosSarUpdate);
  if (queryRound(worker) != kFlashNow) return Step::Wait;
  WriteTraceLine("SkerrySvcWork::implementMainThread : Handle Modem flash here...\n");
  return Step::Flash;
}

Step flash(SkerrySvcWork* worker) {
  SkerrySvcWork::WriteImageNamesToFactoryLog(CFileIo::getInstance()->getFwUpdateInfo());
  const int result = worker->StartSkerryingProcess();
  CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) { info.BiosSarUpdate = 0; });
  WriteTraceLine("SkerrySvcWork::implementMainThread : Set BiosSarUpdate to 0\n");
  return result == 0 ? Step::Decide : Step::Wait;
}

Step wait(SkerrySvcWork* worker) {
  int fwMode = FwUpdateMode::FwNone;
  int sarMode = SarAntUpdateMode::SarAntNone;
  int result = 2;
  while ((result = worker->waitFwUpdateConditionCheck(fwMode, sarMode)) == 2) {
  }
  if (result == 3) return Step::End;
  if (result == 4) {
    worker->resetAllConditionTriggers();
    return Step::NextRound;
  }
  decision::setModes(fwMode, sarMode);
  return Step::Decide;
}

bool stopping(SkerrySvcWork* worker) { return !worker->m_bRunning.load() || worker_stop::signalled(); }

}  // namespace

void SkerrySvcWork::implementMainThread() {
  SkerrySvcWork* worker = getInstance();
  WriteTraceLine("SkerrySvcWork::implementMainThread : ++\n");
  worker->startMonitorFwUpdateRegistryThread();
  worker->startMonitorSarRegistryThread();
  worker->startMonitorRatSettingRegistryThread();
  worker->startmonitorBiosSarReadyThread();
  worker->m_dwFlashLimitRebootCount.store(ConditionCheck::SilentInstallFlashLimitRebootCount());
  if (worker->m_bEurcrptFeature.load()) ConditionCheck::ControlATURCIndicateThread();
  ConditionCheck::AddRegistryUICCThread();

  bool bootRound = true;
  Step step = Step::NextRound;
  while (step != Step::End) {
    // A new round of the main loop.
    worker->m_ContinousFailure.store(0);
    worker->m_szPreRegMcc.clear();
    worker->m_bRegMccCheckPending.store(true);
    worker->WaitMbimStatusAtServiceStart(bootRound);
    // A stop during the waits above: nothing of this round may run any more.
    if (stopping(worker)) break;
    if (bootRound) {
      ConditionCheck::WWANFlexThread();
      step = startUpDecision(worker);
    } else if (DeviceMonitor::m_DevicePowerStatus.load() == DEVICE_SUSPENDED) {
      WriteTraceLine("SkerrySvcWork::implementMainThread : m_DevicePowerStatus is DEVICE_SUSPENDED, goto CONDITION_CHECK\n");
      step = Step::Wait;
    } else {
      step = startUpDecision(worker);
    }
    bootRound = false;

    while (step != Step::NextRound && step != Step::End) {
      switch (step) {
        case Step::Decide:
          step = decide(worker);
          break;
        case Step::Flash:
          step = flash(worker);
          break;
        default:
          step = wait(worker);
          break;
      }
    }
  }
  WriteTraceLine("SkerrySvcWork::implementMainThread : --\n");
}
