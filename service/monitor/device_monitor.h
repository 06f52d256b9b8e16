#pragma once
// The device monitor's look-ups: which of the modem's device interfaces are there. The
// notification side of the monitor (arrival, removal, suspend and resume) joins this class
// with the platform monitors.
#include <atomic>
#include <cstddef>

#include "common/win32_types.h"
#include "os/machine_state.h"

// The WWAN net adapter's interface class and the hardware-identifier part of the modem's path.
inline constexpr os::Guid kNetAdapterInterfaceClass = {
    0xCAC88484, 0x7515, 0x4C03, {0x82, 0xE6, 0x71, 0xA8, 0x7A, 0xBA, 0xC3, 0x61}};
inline constexpr const wchar_t* kVexelNetAdapterHwId = L"PCI#VEN_14C3&DEV_4D75";

// The device power status: suspended between a suspend broadcast and the next resume.
inline constexpr DWORD DEVICE_RESUMED = 0;
inline constexpr DWORD DEVICE_SUSPENDED = 1;

// Characters of an interface path buffer (MAX_PATH).
inline constexpr std::size_t kDeviceInterfacePathChars = 260;

class DeviceMonitor {
 public:
  // Lists the class's interfaces (listFlag 0: present devices only, 1: all devices) and copies
  // the path of the first whose path contains `hwId` (case-sensitive) into `path`, at most 259
  // characters and always terminated. 1 when found, 0 otherwise (failures are traced).
  static DWORD SetDeviceInterfaceId(wchar_t (&path)[kDeviceInterfacePathChars],
                                    const os::Guid& interfaceClass, const wchar_t* hwId,
                                    DWORD listFlag);

  // Whether a present interface of the WWAN net adapter of the modem is there.
  static bool IsVexelNetAdapterPresent();
  // The problem code of the first interface of the class (absent devices included) whose path
  // contains `hwId`: 1 on success, 0 otherwise (failures are traced).
  static DWORD GetDeviceProblemCode(const os::Guid& interfaceClass, const wchar_t* hwId,
                                    DWORD& problemCode);
  // Whether an older modem of the chip vendor is present (its interface path names
  // "VEN_8086&DEV_7360" or "VEN_8086&DEV_7560").
  static bool IsOlderModemPresent();

  // The suspended status: DEVICE_SUSPENDED between a suspend broadcast and the next resume.
  static std::atomic<DWORD> m_DevicePowerStatus;

  // ---- the notification side (device_monitor_seams.cpp until the monitor lands) ----------

  // The process's console control handler, installed at worker start: 1 for every event.
  static BOOL HandlerPCRoutine(DWORD controlType);
  // Register and remove the suspend/resume notification.
  static void RegisterPnpStatusNotifyCallback();
  static void UnRegisterPowerNotification();
  // Fills one monitor slot and registers its device-interface notification.
  static bool InitializeMonitor(DWORD monitorNumber, const os::Guid& interfaceClass,
                                const wchar_t* hwId, const wchar_t* displayName);
  // Slots 1, 0, 4 and 5, in that order (the worker's start).
  static void InitializeMonitors();
};
