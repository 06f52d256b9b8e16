#pragma once
// The power-supply watcher of the worker: one instance per worker run, created at the start
// (it registers for the power-source setting) and unregistered and deleted at the stop. It
// reads the power state for the battery gate of a flash, and when the PC goes on external
// power while a flash waits for it, it wakes the worker with BATTERY_PLUGIN.
#include <mutex>

#include "common/win32_types.h"
#include "os/machine_state.h"
#include "os/power.h"

class BatteryPowerSupply {
 public:
  // The power code of checkBatteryLevel.
  static constexpr DWORD kStatusUnreadable = 101;
  static constexpr DWORD kNoBattery = 102;
  static constexpr DWORD kBatteryUndetermined = 103;
  static constexpr DWORD kEnoughPower = 255;

  BatteryPowerSupply();  // registers the notification
  ~BatteryPowerSupply();
  BatteryPowerSupply(const BatteryPowerSupply&) = delete;
  BatteryPowerSupply& operator=(const BatteryPowerSupply&) = delete;

  // Registers for the power-source setting; on failure the handle stays empty and the failure
  // is traced. A registration already held is replaced.
  void RegisterPowerSupplyNotification();
  // Ends the registration. When it returns no callback of it runs any more, so the object may
  // be deleted right after.
  void UnRegisterPowerSupplyNotification();
  // The power code: 0 to 100 battery percentage on battery power, 255 enough power (external
  // power, a high battery while the AC state is undetermined, or an unknown percentage on
  // battery power), 101 power status unavailable, 102 no battery, 103 battery state unknown.
  static DWORD checkBatteryLevel();
  // The power-source notification: on AC or a short-term source it signals BATTERY_PLUGIN when
  // a flash waits for power (g_bLowBatteryPending) and clears the wait. Returns 0.
  static DWORD PowerNotifyCallback(const os::Guid& setting, DWORD powerSource);

 private:
  std::mutex m_lock;  // the start and stop threads, and the battery gate, reach the handle
  os::Notification m_hPowerNotify;
};
