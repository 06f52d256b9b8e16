#pragma once
// The power-supply watcher of the worker: one instance per worker run, created at the start
// (it registers its power-source notification) and unregistered and deleted at the stop.
// Until the battery monitoring is built its operations only trace that they were called.
class BatteryPowerSupply {
 public:
  BatteryPowerSupply();  // registers the notification
  BatteryPowerSupply(const BatteryPowerSupply&) = delete;
  BatteryPowerSupply& operator=(const BatteryPowerSupply&) = delete;

  void RegisterPowerSupplyNotification();
  void UnRegisterPowerSupplyNotification();
};
