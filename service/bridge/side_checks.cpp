// The PC-specific checks a round runs around the library: the eSIM test profile (once per
// service run), the HPUE correction the ready state asked for, and the customization table.
#include <string>

#include "service/bridge/round_steps.h"
#include "service/conditions/condition_check.h"
#include "service/flash/file_io.h"
#include "service/registry/registry.h"
#include "service/worker/install_root.h"
#include "service/worker/process_flags.h"
#include "service/worker/tracing.h"

namespace bridge {

void deleteEsimTestProfileOnce(const FwUpdateInfo& info) {
  if (g_bTestProfileDeleteDone.load()) return;
  const std::string imei = fieldText(info.IMEINum);
  if (!ConditionCheck::CheckDeleteProfileisNeed(imei.c_str())) return;
  if (ConditionCheck::DoDeleteProfile()) {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : Delete the eSIM test profile successful! \n");
  } else {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : Delete the eSIM test profile Failed! \n");
  }
  g_bTestProfileDeleteDone.store(true);
}

void prepareHpueCorrection() {
  if (!g_bHpueCorrectionNeeded.load() || Registry::QueryRegistryHPUECorrectionEnabled() != 1) return;
  ConditionCheck::PerformHPUECorrection();
  g_bHpuePrepared.store(true);
}

void runCustomization() {
  if (CFileIo::checkFileExist(installPath(L"FwSwitchBin\\SarAntData\\CustomizationTable.xml")) == 1) {
    ConditionCheck::CustomizationSetting();
  } else {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : Not found the CustomizationTable.xml, no need do customization\n");
  }
}

}  // namespace bridge
