// Decisions taken from the state of the modem's net-adapter device.
#include "common/install_layout.h"
#include "os/device.h"
#include "service/decision/decision_state.h"
#include "service/flash/file_io.h"
#include "service/monitor/device_monitor.h"
#include "service/registry/registry.h"
#include "service/worker/install_root.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

// Returns 1 only when the problem code could be read (the monitor call gives 1) and equals
// `CM_PROB_DISABLED`. A missing device, an unreadable code or any other code gives 0.
int SkerrySvcWork::CheckNetAdapterDriverDisabled() {
  DWORD problemCode = 0;
  if (DeviceMonitor::GetDeviceProblemCode(decision::kModemDeviceClass, kVexelNetAdapterHwId, problemCode) != 1)
    return 0;
  if (problemCode != os::CM_PROB_DISABLED)
    return 0;
  WriteTraceLine("SkerrySvcWork::CheckNetAdapterDriverDisabled : dwProblemCode: %d\n", static_cast<int>(problemCode));
  WriteTraceLine("SkerrySvcWork::CheckNetAdapterDriverDisabled : NetAdapter Driver is disabled, skip reocver flashing.\n");
  return 1;
}

namespace {

// A package that is on disk while its extraction folder is not: installed, never unpacked.
bool packageNeverUnpacked(const wchar_t* extractionFolder, const wchar_t* package) {
  // Both must hold: a missing folder together with a missing package gives false, and so does an
  // unpacked package.
  return !CFileIo::IsDirectory(installPath(extractionFolder)) &&
         CFileIo::checkFileExist(installPath(package)) == 1;
}

}  // namespace

// Two device cases qualify. One is the net adapter present with no MBIM interface connected. The
// other is the adapter absent, not disabled, with a registry enum count of 1 on either registry
// path. In either case the result is 1 when the firmware or the SAR package is on disk without its
// extraction folder. Any other device state returns 0 before the packages are looked at.
int SkerrySvcWork::ConditionTriggerUpdate() {
  WriteTraceLine("SkerrySvcWork::ConditionTriggerUpdate : ++\n");
  // The buffer only receives the interface path; here the call's result serves only as a presence
  // test.
  wchar_t path[kDeviceInterfacePathChars] = {};
  const bool devicePresent =
      DeviceMonitor::SetDeviceInterfaceId(path, decision::kModemDeviceClass, kVexelNetAdapterHwId, 0) == 1;
  if (devicePresent && !decision::mbimInterfaceConnected()) {
    WriteTraceLine("SkerrySvcWork::ConditionTriggerUpdate : case: Netadapter available but no MBIM interface connected.\n");
  } else if (!devicePresent && CheckNetAdapterDriverDisabled() == 0 &&
             (Registry::queryCount() == 1 || Registry::queryCountNewPath() == 1)) {
    WriteTraceLine("SkerrySvcWork::ConditionTriggerUpdate : case: Netadapter NOT available but registry enum count is 1.\n");
  } else {
    WriteTraceLine("SkerrySvcWork::ConditionTriggerUpdate : No case matched.\n");
    return 0;
  }
  // Example: firmware folder present, SAR folder missing and SAR package present gives 1. Both
  // folders present gives 0.
  const int result = (packageNeverUnpacked(kFirmwareDataFolder, kFwPackageFile) ||
                      packageNeverUnpacked(kSarAntDataFolder, kSarPackageFile))
                         ? 1
                         : 0;
  WriteTraceLine("SkerrySvcWork::ConditionTriggerUpdate : -- with %d\n", result);
  return result;
}
