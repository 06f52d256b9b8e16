// Recovery decisions at the start of a round: an interrupted flash, repeated boot failures.
#include "service/decision/decision_state.h"
#include "service/flash/file_io.h"
#include "service/mbim/mbim_layer.h"
#include "service/monitor/device_monitor.h"
#include "service/registry/registry.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {
// Compared with `GetWwanSvcState`, which also reports 4 when the service cannot be queried.
constexpr DWORD kServiceRunning = 4;
}

// Acts only when `WaitMbimStatusAtServiceStart` noted flash data at the start of this round.
// Clearing the note makes a second call in the same round return false. The flash data folder is
// cleaned in both outcomes; recovery modes are set only when no MBIM interface is connected.
bool SkerrySvcWork::RecoverFlashConditionCheck() {
  if (!decision::flashDataNotedAtRoundStart())
    return false;
  decision::clearFlashDataNote();
  WriteTraceLine("SkerrySvcWork::RecoverFlashConditionCheck : FlashData exist\n");
  CFileIo::CleanFlashDataFolder();
  if (!decision::mbimInterfaceConnected()) {
    WriteTraceLine("SkerrySvcWork::RecoverFlashConditionCheck : MBIM interface NOT exist, do FW recovery.\n");
    decision::setModes(FwUpdateMode::FwRecovery, SarAntUpdateMode::SarAntRecovery);
    return true;
  }
  WriteTraceLine("SkerrySvcWork::RecoverFlashConditionCheck : MBIM interface exist, no need to do FW recovery.\n");
  return false;
}

// A present or disabled net adapter resets the registry fail counter to 0. Otherwise the counter
// is raised while it is below the maximum. With a maximum of 3, counts 0, 1 and 2 become 1, 2 and
// 3 without recovery. A count already at 3 stays at 3, and the recovery checks below run.
int SkerrySvcWork::BootupFailureCheck() {
  bool checkFailures = true;
  if (DeviceMonitor::IsVexelNetAdapterPresent()) {
    CheckMbimInterfaceConnected();
    Registry::setBootUpFailRegistry(0);
    checkFailures = false;
  } else if (CheckNetAdapterDriverDisabled()) {
    Registry::setBootUpFailRegistry(0);
    checkFailures = false;
  } else {
    const DWORD failures = Registry::queryBootUpFailRegistry();
    if (failures < Registry::queryMaxBootUpFailRegistry()) {
      Registry::setBootUpFailRegistry(failures + 1);
      checkFailures = false;
    }
  }
  if (checkFailures) {
    WriteTraceLine("SkerrySvcWork::BootupFailureCheck : BootUpFailStatus reach max fail time...\n");
    // Recovery is chosen only when the adapter is not disabled and WwanSvc reports running. Both
    // other branches fall through and return 0.
    if (CheckNetAdapterDriverDisabled()) {
      WriteTraceLine("SkerrySvcWork::BootupFailureCheck : Netadapter is in disable state.\n");
    } else if (CFileIo::GetWwanSvcState() == kServiceRunning) {
      decision::setModes(FwUpdateMode::FwRecovery, SarAntUpdateMode::SarAntRecovery);
      WriteTraceLine("SkerrySvcWork::BootupFailureCheck : Send FwRecovery to query OEM dll.\n");
      return 1;
    } else {
      WriteTraceLine("SkerrySvcWork::BootupFailureCheck : Wwan AutoConfig service is NOT running.\n");
    }
  }
  WriteTraceLine("SkerrySvcWork::BootupFailureCheck : No need to do FW recovery.\n");
  return 0;
}
