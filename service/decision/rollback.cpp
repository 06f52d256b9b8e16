// The rollback decision after a failed flash: at most "MaxRollbackTimes" per service run.
#include "service/decision/decision_state.h"
#include "service/flash/file_io.h"
#include "service/registry/registry.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"

// Allowed while the stored count is below the maximum. With a maximum of 2, counts 0 and 1 roll
// back and 2 stops. Rollback also needs the record to show an update or a recovery in the firmware
// or the SAR mode. Both modes then become rollback, the count is raised in the registry before
// returning, and the call sleeps 6 s before returning true.
bool SkerrySvcWork::needRollbackCheck() {
  const DWORD rollbackTimes = Registry::queryRollbackTimesRegistry();
  const DWORD maxRollbackTimes = Registry::queryMaxRollbackTimesRegistry();
  WriteTraceLine("SkerrySvcWork::needRollbackCheck : RollbackTimes: %d\n", static_cast<int>(rollbackTimes));
  WriteTraceLine("SkerrySvcWork::needRollbackCheck : MaxRollbackTimes: %d\n", static_cast<int>(maxRollbackTimes));
  if (rollbackTimes >= maxRollbackTimes) {
    WriteTraceLine("SkerrySvcWork::needRollbackCheck : RollbackTimes > MaxRollbackTimes, No need to Rollback.\n");
    return false;
  }
  const FwUpdateInfo info = CFileIo::getInstance()->getFwUpdateInfo();
  WriteTraceLine("SkerrySvcWork::needRollbackCheck : Checking Mode...FwUpdateMode: %d, SarAntUpdateMode: %d\n",
                 info.FwUpdateMode, info.SarAntUpdateMode);
  const auto updatedOrRecovered = [](int mode) {
    return mode == FwUpdateMode::FwUpdate || mode == FwUpdateMode::FwRecovery;
  };
  // Example: FwSwitch with SarAntUpdate does not qualify, since SarAntUpdate is not compared.
  // FwSwitch with SarAntRecovery qualifies only if that value equals one of the firmware mode
  // constants.
  if (!updatedOrRecovered(info.FwUpdateMode) && !updatedOrRecovered(info.SarAntUpdateMode)) {
    WriteTraceLine("SkerrySvcWork::needRollbackCheck : No need to Rollback.\n");
    return false;
  }
  WriteTraceLine("SkerrySvcWork::needRollbackCheck : set FwRollback, set SarAntRollback\n");
  decision::setModes(FwUpdateMode::FwRollback, SarAntUpdateMode::SarAntRollback);
  WriteTraceLine("SkerrySvcWork::needRollbackCheck : Need to trigger Rollback event...\n");
  Registry::setRollbackTimesRegistry(rollbackTimes + 1);
  worker_stop::sleep(6000);
  return true;
}
