// The decisions taken from the package flags and the package files.
#include <cstdint>

#include "common/install_layout.h"
#include "service/conditions/condition_check.h"
#include "service/decision/decision_state.h"
#include "service/flash/file_io.h"
#include "service/registry/registry.h"
#include "service/worker/install_root.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

// Each mode is overwritten only when its flag is accepted by `ConsiderUpdateRegistry`, and the
// matching event trigger is reset at the same time. Otherwise the caller's values stay as they
// were.
void SkerrySvcWork::CheckUpdateRegistryValue(int& fwMode, int& sarMode) {
  const DWORD fwFlag = decision::readFirmwarePackageFlag("SkerrySvcWork::CheckUpdateRegistryValue");
  if (ConditionCheck::ConsiderUpdateRegistry(fwFlag)) {
    WriteTraceLine("SkerrySvcWork::CheckUpdateRegistryValue :  Get dwNewFwPackage: %d, Set FwUpdateMode::FwUpdate\n",
                   static_cast<int>(fwFlag));
    fwMode = FwUpdateMode::FwUpdate;
    resetConditionEvent(FW_UPGRADE_EVENT_TRIGGER);
  }
  const DWORD sarFlag = decision::readSarPackageFlag();
  if (ConditionCheck::ConsiderUpdateRegistry(sarFlag)) {
    WriteTraceLine("SkerrySvcWork::CheckUpdateRegistryValue :  Get dwNewSarPackage: %d, Set SarAntUpdateMode::SarAntUpdate\n",
                   static_cast<int>(sarFlag));
    sarMode = SarAntUpdateMode::SarAntUpdate;
    resetConditionEvent(SAR_UPGRADE_EVENT_TRIGGER);
  }
}

// Starts from the switch modes. A SAR update with no firmware update while no MBIM interface is
// connected turns the firmware mode into recovery. Example: SAR flag accepted, firmware flag not,
// no MBIM gives FwRecovery with SarAntUpdate, and the result is 1 because the SAR mode is an
// update. Recovery alone never makes the result 1.
int SkerrySvcWork::queryUpdateRegistryInitUpdateMode() {
  int fwMode = FwUpdateMode::FwSwitch;
  int sarMode = SarAntUpdateMode::SarAntSwitch;
  CheckUpdateRegistryValue(fwMode, sarMode);
  if (sarMode == SarAntUpdateMode::SarAntUpdate && fwMode == FwUpdateMode::FwSwitch &&
      !decision::mbimInterfaceConnected()) {
    WriteTraceLine("SkerrySvcWork::queryUpdateRegistryInitUpdateMode : Set FwUpdateMode = FwRecovery\n");
    fwMode = FwUpdateMode::FwRecovery;
  }
  decision::setModes(fwMode, sarMode);
  return (fwMode == FwUpdateMode::FwUpdate || sarMode == SarAntUpdateMode::SarAntUpdate) ? 1 : 0;
}

namespace {

// The low 32 bits, as the registry keeps them.
DWORD low32(std::uint64_t value) { return static_cast<DWORD>(value & 0xFFFFFFFFu); }

// A file value counts when the file gave one (it exists) and it differs from the stored one;
// a stored 0 differs from any.
bool changed(DWORD fileValue, DWORD storedValue) {
  // Example: a missing file gives size 0, so no change. A file of 1234 bytes against a stored 0 or
  // 1000 is a change. A size of 4294967301 is compared as 5 after `low32`.
  return fileValue != 0 && fileValue != storedValue;
}

}  // namespace

// Only ever raises modes to update, never clears them. A size or time difference alone is enough,
// and both may set the same mode twice. The modes are written straight into the record rather than
// through `decision::setModes`. Times are seconds since 1970 cut to their low 32 bits, matching
// the stored values.
void SkerrySvcWork::MakeupFwUpdateCheck() {
  CFileIo* fileIo = CFileIo::getInstance();

  const std::wstring fwPackage = installPath(kFwPackageFile);
  const DWORD fwSize = low32(CFileIo::GetPathSize(fwPackage));
  const DWORD fwTime = low32(CFileIo::GetPathTime(fwPackage));
  const DWORD fwStoredSize = Registry::queryRegistryFwPackageSize();
  const DWORD fwStoredTime = Registry::queryRegistryFwPackageModify();
  if (changed(fwSize, fwStoredSize)) {
    WriteTraceLine("SkerrySvcWork::MakeupFwUpdateCheck : dwFlzSize: %d, dwFlzRegistrySize: %d, Set FwUpdateMode::FwUpdate\n",
                   static_cast<int>(fwSize), static_cast<int>(fwStoredSize));
    fileIo->setFwUpdateMode(FwUpdateMode::FwUpdate);
  }
  if (changed(fwTime, fwStoredTime)) {
    WriteTraceLine("SkerrySvcWork::MakeupFwUpdateCheck : dwFlzModifyTime: %d, dwFlzRegistryModifyTime: %d, Set FwUpdateMode::FwUpdate\n",
                   static_cast<int>(fwTime), static_cast<int>(fwStoredTime));
    fileIo->setFwUpdateMode(FwUpdateMode::FwUpdate);
  }

  const std::wstring sarPackage = installPath(kSarPackageFile);
  const DWORD sarSize = low32(CFileIo::GetPathSize(sarPackage));
  const DWORD sarTime = low32(CFileIo::GetPathTime(sarPackage));
  const DWORD sarStoredSize = Registry::queryRegistrySarPackageSize();
  const DWORD sarStoredTime = Registry::queryRegistrySarPackageModify();
  if (changed(sarSize, sarStoredSize)) {
    WriteTraceLine("SkerrySvcWork::MakeupFwUpdateCheck : dwSarSize: %d, dwSarRegistrySize: %d, Set SarAntUpdateMode::SarAntUpdate\n",
                   static_cast<int>(sarSize), static_cast<int>(sarStoredSize));
    fileIo->setSarAntUpdateMode(SarAntUpdateMode::SarAntUpdate);
  }
  if (changed(sarTime, sarStoredTime)) {
    WriteTraceLine("SkerrySvcWork::MakeupFwUpdateCheck : dwSarModifyTime: %d, dwSarRegistryModifyTime: %d, Set SarAntUpdateMode::SarAntUpdate\n",
                   static_cast<int>(sarTime), static_cast<int>(sarStoredTime));
    fileIo->setSarAntUpdateMode(SarAntUpdateMode::SarAntUpdate);
  }
}
