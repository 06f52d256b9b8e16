#pragma once
// The power-supply watcher of the worker: one instance per worker run, created at the start
// (it registers its power-source notification) and unregistered and deleted at the stop.
// Until the battery monitoring is built its operations only trace that they were called.
#include "common/win32_types.h"

class BatteryPowerSupply {
 public:
  BatteryPowerSupply();  // registers the notification
  BatteryPowerSupply(const BatteryPowerSupply&) = delete;
  BatteryPowerSupply& operator=(const BatteryPowerSupply&) = delete;

  void RegisterPowerSupplyNotification();
  void UnRegisterPowerSupplyNotification();
  // The power code: 0 to 100 battery percentage on battery power, 255 enough power (external
  // power or an unknown percentage), 101 power status unavailable, 102 no battery, 103 battery
  // state unknown.
  static DWORD checkBatteryLevel();
};
