#pragma once
// The devices file (<machine root>/machine/devices): the journal of interface arrivals and
// removals, then one record per device interface, in the order they were first added.
//
//   next-event 3
//   event 1 arrival {0FBC87D3-225C-4DB1-B3B8-73C476638875} \\?\USB#VID_8087&PID_0B5D#1#{...}
//   event 2 removal {0FBC87D3-225C-4DB1-B3B8-73C476638875} \\?\USB#VID_8087&PID_0B5D#1#{...}
//   interface \\?\USB#VID_8087&PID_0B5D#1#{0fbc87d3-225c-4db1-b3b8-73c476638875}
//   class {0FBC87D3-225C-4DB1-B3B8-73C476638875}
//   instance USB\VID_8087&PID_0B5D\1
//   present 1
//   problem 0
//   driver-version 1.0.0.1      (optional)
//   node /dev/pts/3             (optional)
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/device.h"
#include "os/posix/machine_state_store.h"

namespace os::facts {

inline constexpr const char* kDevicesFile = "devices";

struct DevicesFile {
  std::vector<DeviceInterface> interfaces;
  Journal journal;
};

// ERROR_BADDB when the text is damaged or a record is incomplete or invalid.
DWORD parseDevices(const std::string& content, DevicesFile& out);
std::string formatDevices(const DevicesFile& devices);
// The file on disk; no interfaces when it does not exist.
DWORD readDevices(DevicesFile& out, const std::string& dir = stateDirectory());

bool validInterfacePath(const std::wstring& path);

// The host node of an interface is one of the device nodes a WWAN modem shows on Linux
// (/dev/pts/N for the simulator, /dev/wwanNmbimN and its siblings, /dev/cdc-wdmN,
// /dev/ttyUSBN, /dev/ttyACMN), or a path relative to the machine root without "..". Anything
// else is refused, so a value in the state never opens an arbitrary host file.
bool validHostNode(const std::string& node);
// The host path to open: the node itself, or <machine root>/<node>; empty when invalid.
std::string resolveHostNode(const std::string& node);

}  // namespace os::facts
