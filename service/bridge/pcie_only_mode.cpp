// PCIe-only mode: a PC on the PCIe-only list runs its modem in that mode; the round switches a
// module that is not in it yet.
#include "service/bridge/round_steps.h"
#include "service/conditions/condition_check.h"
#include "service/mbim/mbim_layer.h"
#include "service/modem/device_service_commands.h"
#include "service/worker/tracing.h"

namespace bridge {

void applyPcieOnlyMode() {
  if (!ConditionCheck::CheckSKUIDIsInPCIeOnlyList()) return;
  WriteTraceLine("SkerrySvcWork::queryOEMdll : SKU ID is in PCIe Only list, need check if module is PCIe Only mode.\n");
  if (CheckMbimInterfaceConnected() != 1) return;
  int pcieOnly = 0;
  if (ConditionCheck::CheckQueryPCIEOnlyEnable(&pcieOnly) != 1) {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : Not found the PCIe Only SKU ID List, No need switch to PCIe only.\n");
  } else if (pcieOnly == 1) {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : module is PCIe Only mode, no need to set again.\n");
  } else if (VEXEL_SET_PCIE_ONLY_STATE() == S_OK) {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : Switch to PCIe Only mode success!\n");
  } else {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : Switch to PCIe Only Mode failed! Will try next reboot.\n");
  }
}

}  // namespace bridge
