// The gates before a round touches the library: the launch user's OOBE, the BIOS SAR table
// that may still become ready, and the NVM synchronisation a switch must wait for.
#include "common/condition_trigger.h"
#include "service/bridge/round_steps.h"
#include "service/conditions/condition_check.h"
#include "service/flash/file_io.h"
#include "service/modem/nvm_sync_poller.h"
#include "service/worker/factory_mode_log.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"

namespace bridge {

// True only when a mode of 1 was asked for and IsLaunchUserOOBEComplete returns 0, which needs
// both launch-user registry values at 1. Example: fw 1, sar 0, both values 1 gives true, and the
// caller returns 4 before setting g_bQueryingOemDll.
bool oobeHoldsUpdateBack(const RoundModes& modes) {
  if (!modes.eitherIs(1) || ConditionCheck::IsLaunchUserOOBEComplete() != 0) return false;
  WriteTraceLine("SkerrySvcWork::queryOEMdll : PC in OOBE stage,goto CONDITION_CHECK\n");
  // During a factory update the skipped update is still logged, with the result PASS2 and a skip
  // event.
  if (SkerrySvcWork::getInstance()->m_bIsFactoryUpdate.load()) {
    SetFactoryModeLogResult(L"PASS2");
    AppendFactoryModeLogEvent(L"SKIP UPDATE IN OOBE STAGE \n");
  }
  return true;
}

bool waitForBiosSarTable(const RoundModes& modes) {
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  // There is no wait when either mode is 3 or no BIOS SAR trigger is pending.
  if (modes.eitherIs(3) || !worker->m_bNeedBiosSarTrigger.load()) return true;
  WriteTraceLine("SkerrySvcWork::queryOEMdll : m_bNeedBiosSarTrigger is true \n");
  const os::Event binReady = worker->m_ConditionEvents[BIN_READY_TRIGGER].get();
  const DWORD waited = worker_stop::waitFor(binReady, 60000);
  // Only the worker's stop returns false; the caller then clears g_bQueryingOemDll and returns 0.
  if (waited == worker_stop::kStopped) return false;
  if (waited != WAIT_OBJECT_0) return true;  // a time-out changes nothing
  // The event is reset before the record changes, so a later wait blocks again. Clearing
  // m_bNeedBiosSarTrigger afterwards keeps later rounds from waiting at all.
  worker->resetConditionEvent(BIN_READY_TRIGGER);
  CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) { info.BiosSarUpdate = 1; });
  WriteTraceLine("SkerrySvcWork::queryOEMdll : Set BiosSarUpdate to 1 \n");
  worker->m_bNeedBiosSarTrigger.store(false);
  WriteTraceLine("SkerrySvcWork::queryOEMdll : Set m_bNeedBiosSarTrigger to false \n");
  return true;
}

}  // namespace bridge

// Blocks only when both modes are 2 and the NVM sync status is not 2. Example: fw 2, sar 2, status
// 1 gives true; fw 2, sar 0 never blocks.
bool SkerrySvcWork::nvmBootSigBlockCheck(int fwMode, int sarMode) {
  const std::int32_t status = g_NvmSyncStatus.load();
  if (status == 2 || fwMode != 2 || sarMode != 2) return false;
  WriteTraceLine("SkerrySvcWork::nvmBootSigBlockCheck : Block Fw Switch!! g_NvmSyncStatus: %d.\n", status);
  return true;
}
