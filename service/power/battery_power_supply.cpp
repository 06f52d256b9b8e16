#include "service/power/battery_power_supply.h"

#include "service/worker/tracing.h"

BatteryPowerSupply::BatteryPowerSupply() { RegisterPowerSupplyNotification(); }

void BatteryPowerSupply::RegisterPowerSupplyNotification() {
  WriteTraceLine("BatteryPowerSupply::RegisterPowerSupplyNotification : called\n");
}

void BatteryPowerSupply::UnRegisterPowerSupplyNotification() {
  WriteTraceLine("BatteryPowerSupply::UnRegisterPowerSupplyNotification : called\n");
}
