// Device-interface look-ups over the configuration manager's interface lists.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "os/device.h"
#include "service/monitor/device_monitor.h"
#include "service/worker/tracing.h"

DWORD DeviceMonitor::SetDeviceInterfaceId(wchar_t (&path)[kDeviceInterfacePathChars],
                                          const os::Guid& interfaceClass, const wchar_t* hwId,
                                          DWORD listFlag) {
  // Cleared before any early return, so after a 0 result the caller's buffer holds an empty
  // string, not a path from an earlier call.
  path[0] = L'\0';
  if (hwId == nullptr)
    return 0;
  // Any listFlag other than 1 means present devices only, so a value such as 2 behaves like 0.
  const DWORD flags = listFlag == 1 ? os::CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES
                                    : os::CM_GET_DEVICE_INTERFACE_LIST_PRESENT;
  std::vector<std::wstring> paths;
  const os::CONFIGRET cr = os::listDeviceInterfaces(interfaceClass, flags, paths);
  if (cr != os::CR_SUCCESS) {
    WriteTraceLine("DeviceMonitor::SetDeviceInterfaceId : Error retrieving device interface list: 0x%x",
                   static_cast<unsigned>(cr));
    return 0;
  }
  // An empty list is traced as its own failure, while a list with no matching path falls through
  // to the silent 0 at the end.
  if (paths.empty()) {
    WriteTraceLine("DeviceMonitor::SetDeviceInterfaceId : No active device interfaces found.");
    return 0;
  }
  for (const std::wstring& candidate : paths) {
    if (candidate.find(hwId) == std::wstring::npos)
      continue;
    // Bounded copy: the list is outside data and the buffer is MAX_PATH.
    const std::size_t n = std::min(candidate.size(), kDeviceInterfacePathChars - 1);
    // Example: a 300-character path is cut to 259 characters and path[259] gets the terminator,
    // while a 40-character path is copied whole with path[40] set to 0.
    std::wmemcpy(path, candidate.data(), n);
    path[n] = L'\0';
    return 1;
  }
  return 0;
}

// Looks only at present devices (listFlag 0) and discards the path, so a removed but
// still-installed adapter counts as absent; the NVM poller stops its run on false.
bool DeviceMonitor::IsVexelNetAdapterPresent() {
  wchar_t path[kDeviceInterfacePathChars] = {};
  return SetDeviceInterfaceId(path, kNetAdapterInterfaceClass, kVexelNetAdapterHwId, 0) == 1;
}

DWORD DeviceMonitor::GetDeviceProblemCode(const os::Guid& interfaceClass, const wchar_t* hwId,
                                          DWORD& problemCode) {
  if (hwId == nullptr)
    return 0;
  std::vector<std::wstring> paths;
  // Lists all devices, not only present ones, so a device that failed to start and carries a
  // problem code is still found.
  const os::CONFIGRET listed =
      os::listDeviceInterfaces(interfaceClass, os::CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES, paths);
  if (listed != os::CR_SUCCESS) {
    WriteTraceLine("DeviceMonitor::GetDeviceProblemCode : CM_Get_Device_Interface_List failed: 0x%x\n",
                   static_cast<unsigned>(listed));
    return 0;
  }
  const auto match = std::find_if(paths.begin(), paths.end(), [hwId](const std::wstring& path) {
    return path.find(hwId) != std::wstring::npos;
  });
  if (match == paths.end()) {
    WriteTraceLine("DeviceMonitor::GetDeviceProblemCode : No matching device interface found.\n");
    return 0;
  }
  std::wstring instanceId;
  // The node look-up and the status read work on the device instance ID, so the matched interface
  // path is first turned into one.
  const os::CONFIGRET property = os::getDeviceInterfaceInstanceId(*match, instanceId);
  if (property != os::CR_SUCCESS) {
    WriteTraceLine("DeviceMonitor::GetDeviceProblemCode : CM_Get_Device_Interface_Property failed: 0x%x\n",
                   static_cast<unsigned>(property));
    return 0;
  }
  const os::CONFIGRET located = os::locateDevNode(instanceId, os::CM_LOCATE_DEVNODE_NORMAL);
  if (located != os::CR_SUCCESS) {
    WriteTraceLine("DeviceMonitor::GetDeviceProblemCode : CM_Locate_DevNode failed: 0x%x\n",
                   static_cast<unsigned>(located));
    return 0;
  }
  DWORD status = 0;
  DWORD code = 0;
  const os::CONFIGRET read = os::getDevNodeStatus(instanceId, status, code);
  if (read != os::CR_SUCCESS) {
    WriteTraceLine("DeviceMonitor::GetDeviceProblemCode : CM_Get_DevNode_Status failed: 0x%x\n",
                   static_cast<unsigned>(read));
    return 0;
  }
  // Written only here, so on every 0 return the caller's problemCode keeps whatever value it had.
  problemCode = code;
  return 1;
}

namespace {

// {3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}: where an older modem of the chip vendor shows up.
constexpr os::Guid kOlderModemInterfaceClass = {
    0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};

}  // namespace

bool DeviceMonitor::IsOlderModemPresent() {
  wchar_t path[kDeviceInterfacePathChars] = {};
  // The second search runs only when the first finds nothing, and the same buffer is reused since
  // neither path is read.
  return SetDeviceInterfaceId(path, kOlderModemInterfaceClass, L"VEN_8086&DEV_7360", 0) == 1 ||
         SetDeviceInterfaceId(path, kOlderModemInterfaceClass, L"VEN_8086&DEV_7560", 0) == 1;
}
