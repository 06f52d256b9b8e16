// Stand-ins for two decisions of the main thread that the round calls, until their own files
// land: the battery rule without its notices, and the reset through the net-adapter driver
// without waiting for the adapter to go.
#include "service/monitor/net_adapter_io_control.h"
#include "service/power/battery_power_supply.h"
#include "service/worker/skerry_svc_work.h"

int SkerrySvcWork::BatteryLevelCheck() {
  const DWORD level = BatteryPowerSupply::checkBatteryLevel();
  return level > 15 && (level <= 100 || level == 255) ? 1 : 0;
}

bool SkerrySvcWork::TriggerResetForNoNeedFlashCase() {
  return m_dwResetType.load() == 1 ? CNetAdapterIoControl::TriggerFLDR() : CNetAdapterIoControl::TriggerPLDR();
}
