#pragma once
// The machine's power: the status GetSystemPowerStatus reports, the power settings a program
// registers for (RegisterPowerSettingNotification) and the suspend/resume broadcasts
// (RegisterSuspendResumeNotification). On the host they are state in the machine root, set
// with `skerry-machine power`. With no state the machine is a desktop on AC power without a
// battery.
#include <cstdint>
#include <functional>

#include "common/win32_number.h"
#include "common/win32_types.h"
#include "os/event.h"
#include "os/machine_state.h"

namespace os {

// SYSTEM_POWER_STATUS, field for field.
struct SystemPowerStatus {
  BYTE ACLineStatus = 1;          // 0 offline, 1 online, 255 unknown
  BYTE BatteryFlag = 128;         // BATTERY_FLAG_* bits, or 255 unknown
  BYTE BatteryLifePercent = 255;  // 0..100, 255 unknown
  BYTE SystemStatusFlag = 0;      // 1 battery saver on
  DWORD BatteryLifeTime = 0xFFFFFFFF;      // seconds left, 0xFFFFFFFF unknown
  DWORD BatteryFullLifeTime = 0xFFFFFFFF;  // seconds on a full charge, 0xFFFFFFFF unknown
};

SKERRY_WIN32_NUMBER(BYTE, AC_LINE_OFFLINE, 0);
SKERRY_WIN32_NUMBER(BYTE, AC_LINE_ONLINE, 1);
SKERRY_WIN32_NUMBER(BYTE, AC_LINE_UNKNOWN, 255);
SKERRY_WIN32_NUMBER(BYTE, BATTERY_FLAG_HIGH, 1);
SKERRY_WIN32_NUMBER(BYTE, BATTERY_FLAG_LOW, 2);
SKERRY_WIN32_NUMBER(BYTE, BATTERY_FLAG_CRITICAL, 4);
SKERRY_WIN32_NUMBER(BYTE, BATTERY_FLAG_CHARGING, 8);
SKERRY_WIN32_NUMBER(BYTE, BATTERY_FLAG_NO_BATTERY, 128);
SKERRY_WIN32_NUMBER(BYTE, BATTERY_FLAG_UNKNOWN, 255);
SKERRY_WIN32_NUMBER(BYTE, BATTERY_PERCENTAGE_UNKNOWN, 255);

// The GUID_ACDC_POWER_SOURCE values.
inline constexpr DWORD PoAc = 0;
inline constexpr DWORD PoDc = 1;
inline constexpr DWORD PoHot = 2;  // a short-term source such as a UPS

// Power broadcast types delivered to a suspend/resume registration.
SKERRY_WIN32_NUMBER(DWORD, PBT_APMSUSPEND, 0x4);
SKERRY_WIN32_NUMBER(DWORD, PBT_APMRESUMESUSPEND, 0x7);
SKERRY_WIN32_NUMBER(DWORD, PBT_APMRESUMEAUTOMATIC, 0x12);

// {02731015-4510-4526-99E6-E5A17EBD1AEA}: the monitor's power state (os/session.h screenState).
inline constexpr Guid GUID_MONITOR_POWER_ON{
    0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};
// {5D3E9A59-E9D5-4B00-A6BD-FF34FF516548}: PoAc, PoDc or PoHot.
inline constexpr Guid GUID_ACDC_POWER_SOURCE{
    0x5D3E9A59, 0xE9D5, 0x4B00, {0xA6, 0xBD, 0xFF, 0x34, 0xFF, 0x51, 0x65, 0x48}};
// {A7AD8041-B45A-4CAE-87A3-EECBB468A9E1}: the battery charge in percent.
inline constexpr Guid GUID_BATTERY_PERCENTAGE_REMAINING{
    0xA7AD8041, 0xB45A, 0x4CAE, {0x87, 0xA3, 0xEE, 0xCB, 0xB4, 0x68, 0xA9, 0xE1}};

// The whole power fact: the status, the power source the settings report, and whether the
// machine sleeps.
struct PowerState {
  SystemPowerStatus status;
  DWORD powerSource = PoAc;
  bool suspended = false;
};

// GetSystemPowerStatus. ERROR_SUCCESS, or ERROR_BADDB when the state is damaged.
DWORD getSystemPowerStatus(SystemPowerStatus& status);
DWORD readPowerState(PowerState& state);

// RegisterPowerSettingNotification with a callback recipient, for one of the three settings
// above (ERROR_INVALID_PARAMETER for another). As on Windows the callback first gets the
// current value, then every change of it, on a thread of the os layer; the value is the
// setting's 32-bit data.
using PowerSettingCallback = std::function<void(const Guid& setting, DWORD value)>;
DWORD registerPowerSettingNotification(const Guid& setting, PowerSettingCallback callback,
                                       Notification& out);

// RegisterSuspendResumeNotification: PBT_APMSUSPEND when the machine goes to sleep;
// PBT_APMRESUMEAUTOMATIC then PBT_APMRESUMESUSPEND when it wakes.
using PowerBroadcastCallback = std::function<void(DWORD type)>;
DWORD registerSuspendResumeNotification(PowerBroadcastCallback callback, Notification& out);

// Sets the event once, at the next change of the power state by any process of the machine
// root; register again for the next change.
DWORD notifyPowerChange(const Event& event, Notification& out);

// Writers, for `skerry-machine power` and tests. The status and source are written as given
// (ERROR_INVALID_PARAMETER for a percentage above 100 other than 255 or a source above 2).
DWORD writePowerStatus(const SystemPowerStatus& status, DWORD powerSource);
// Changes the status and source in place, all under the lock, so concurrent writers of other
// fields lose nothing.
DWORD updatePowerStatus(const std::function<void(SystemPowerStatus& status, DWORD& powerSource)>& change);
// Going to sleep and waking journal the broadcasts above; asking for the state the machine is
// already in changes nothing.
DWORD setSuspended(bool suspended);

}  // namespace os
