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
  path[0] = L'\0';
  if (hwId == nullptr)
    return 0;
  const DWORD flags = listFlag == 1 ? os::CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES
                                    : os::CM_GET_DEVICE_INTERFACE_LIST_PRESENT;
  std::vector<std::wstring> paths;
  const os::CONFIGRET cr = os::listDeviceInterfaces(interfaceClass, flags, paths);
  if (cr != os::CR_SUCCESS) {
    WriteTraceLine("DeviceMonitor::SetDeviceInterfaceId : Error retrieving device interface list: 0x%x",
                   static_cast<unsigned>(cr));
    return 0;
  }
  if (paths.empty()) {
    WriteTraceLine("DeviceMonitor::SetDeviceInterfaceId : No active device interfaces found.");
    return 0;
  }
  for (const std::wstring& candidate : paths) {
    if (candidate.find(hwId) == std::wstring::npos)
      continue;
    // Bounded copy: the list is outside data and the buffer is MAX_PATH.
    const std::size_t n = std::min(candidate.size(), kDeviceInterfacePathChars - 1);
    std::wmemcpy(path, candidate.data(), n);
    path[n] = L'\0';
    return 1;
  }
  return 0;
}

bool DeviceMonitor::IsVexelNetAdapterPresent() {
  wchar_t path[kDeviceInterfacePathChars] = {};
  return SetDeviceInterfaceId(path, kNetAdapterInterfaceClass, kVexelNetAdapterHwId, 0) == 1;
}
