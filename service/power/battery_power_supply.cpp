#include "service/power/battery_power_supply.h"

#include "service/seams/seams.h"
#include "service/worker/tracing.h"

BatteryPowerSupply::BatteryPowerSupply() { RegisterPowerSupplyNotification(); }

void BatteryPowerSupply::RegisterPowerSupplyNotification() {
  WriteTraceLine("BatteryPowerSupply::RegisterPowerSupplyNotification : called\n");
}

void BatteryPowerSupply::UnRegisterPowerSupplyNotification() {
  WriteTraceLine("BatteryPowerSupply::UnRegisterPowerSupplyNotification : called\n");
}

DWORD BatteryPowerSupply::checkBatteryLevel() {
  if (auto fake = seams::checkBatteryLevel.fake()) return (*fake)();
  WriteTraceLine("BatteryPowerSupply::checkBatteryLevel : called\n");
  return 255;
}
