// The gates between a "flash now" answer and the flash procedure: power, flash-port failures,
// the silent-install reboot limit; and the rollback decision after a failed flash.
#include "service/conditions/condition_check.h"
#include "service/decision/decision_state.h"
#include "service/flash/file_io.h"
#include "service/power/battery_power_supply.h"
#include "service/registry/registry.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

constexpr DWORD kMaxScanFlashPortTime = 5;
constexpr DWORD kExternalPower = 255;
constexpr DWORD kPackageWantedLater = 6;
constexpr DWORD kFlashFailed = 8;

// The notice for a refused level: 1 for a percentage below 100, 2 to 4 for the power codes
// 101 to 103; 0 for none (100).
int lowPowerNotice(DWORD level) {
  if (level < 100) return 1;
  if (level >= 101 && level <= 103) return static_cast<int>(level - 99);
  return 0;
}

bool isRecoveryOrRollback(int mode) {
  return mode == FwUpdateMode::FwRecovery || mode == FwUpdateMode::FwRollback;
}

}  // namespace

int SkerrySvcWork::BatteryLevelCheck() {
  if (m_pPowerSupply.load() == nullptr) {
    BatteryPowerSupply* created = new BatteryPowerSupply();
    BatteryPowerSupply* expected = nullptr;
    if (!m_pPowerSupply.compare_exchange_strong(expected, created)) {
      created->UnRegisterPowerSupplyNotification();
      delete created;
    }
  }
  const DWORD level = BatteryPowerSupply::checkBatteryLevel();
  if (level > Registry::queryLowBatteryWarning() && (level <= 100 || level == kExternalPower))
    return 1;

  if (ConditionCheck::IsPowerNotificationAllowed()) {
    const int notice = lowPowerNotice(level);
    if (notice != 0) ConditionCheck::RestModemUIShowCaller(notice);
  }
  WriteTraceLine("SkerrySvcWork::BatteryLevelCheck : Battery low level, skip this flash action...\n");
  g_bLowBatteryPending.store(true);
  const FwUpdateInfo info = CFileIo::getInstance()->getFwUpdateInfo();
  if (info.FwUpdateMode == FwUpdateMode::FwUpdate) Registry::setNewFwPackage(kPackageWantedLater);
  if (info.SarAntUpdateMode == SarAntUpdateMode::SarAntUpdate) Registry::setConfig_Inst(kPackageWantedLater);
  // The package flags carry an update over to a later round; a recovery or a rollback has no
  // flag, so the pair itself is kept for the round the charger starts.
  if (isRecoveryOrRollback(info.FwUpdateMode) || isRecoveryOrRollback(info.SarAntUpdateMode))
    decision::keepLowBatteryPair(info.FwUpdateMode, info.SarAntUpdateMode);
  return 0;
}

int SkerrySvcWork::StartSkerryingProcess() {
  // A round that stops here leaves its prepared flash data behind; emptied, so that it never
  // reads as an interrupted flash at the next start.
  if (!BatteryLevelCheck()) {
    WriteTraceLine("SkerrySvcWork::StartSkerryingProcess : Block flashing as BatteryLevelCheck is false\n");
    CFileIo::CleanFlashDataFolder();
    return 1;
  }
  WriteTraceLine("SkerrySvcWork::StartSkerryingProcess : Checking Continous Scan Flash port fail time: %d, max: %d\n",
                 static_cast<int>(m_ContinousFailure.load()), static_cast<int>(kMaxScanFlashPortTime));
  if (m_ContinousFailure.load() > kMaxScanFlashPortTime) {
    WriteTraceLine("SkerrySvcWork::StartSkerryingProcess : Block flashing as m_ContinousFailure > MAX_SCAN_FLASH_PORT_TIME\n");
    CFileIo::CleanFlashDataFolder();
    return 1;
  }
  WriteTraceLine("SkerrySvcWork::StartSkerryingProcess : m_dwFlashLimitRebootCount: %d\n",
                 static_cast<int>(m_dwFlashLimitRebootCount.load()));
  if (m_dwFlashLimitRebootCount.load() != 0) {
    WriteTraceLine("SkerrySvcWork::StartSkerryingProcess : Block flashing as m_dwFlashLimitRebootCount is not 0\n");
    CFileIo::CleanFlashDataFolder();
    return 1;
  }
  decision::dropLowBatteryPair();
  const DWORD result = HandleModemFlash();
  if (result == kFlashFailed && Registry::queryRollbackFeatureEnable() == 1 && needRollbackCheck())
    return 0;
  return 1;
}
