#pragma once
// Device interfaces and device nodes, shaped after the configuration manager (CM_*) functions
// and their CONFIGRET results. On the host they are state in the machine root, set with
// `skerry-machine device`; docs/machine-facts.md describes it.
//
// Each interface record names its class, its Windows-style path, the instance ID of its device,
// whether the device is present, the device's problem code, the device's driver version and the
// host node a program opens for it. An interface is enabled (listed as present, reported by
// arrival and removal notifications) while its device is present and has no problem; a device
// with a problem keeps its node, so its status and problem code can still be read.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/win32_number.h"
#include "common/win32_types.h"
#include "os/machine_state.h"

namespace os {

using CONFIGRET = DWORD;
SKERRY_WIN32_NUMBER(CONFIGRET, CR_SUCCESS, 0x00);
SKERRY_WIN32_NUMBER(CONFIGRET, CR_OUT_OF_MEMORY, 0x02);
SKERRY_WIN32_NUMBER(CONFIGRET, CR_INVALID_POINTER, 0x03);
SKERRY_WIN32_NUMBER(CONFIGRET, CR_INVALID_FLAG, 0x04);
SKERRY_WIN32_NUMBER(CONFIGRET, CR_NO_SUCH_DEVNODE, 0x0D);
SKERRY_WIN32_NUMBER(CONFIGRET, CR_FAILURE, 0x13);
SKERRY_WIN32_NUMBER(CONFIGRET, CR_BUFFER_SMALL, 0x1A);
SKERRY_WIN32_NUMBER(CONFIGRET, CR_REGISTRY_ERROR, 0x1D);
SKERRY_WIN32_NUMBER(CONFIGRET, CR_INVALID_DEVICE_ID, 0x1E);
SKERRY_WIN32_NUMBER(CONFIGRET, CR_INVALID_DATA, 0x1F);
SKERRY_WIN32_NUMBER(CONFIGRET, CR_NO_SUCH_VALUE, 0x25);
SKERRY_WIN32_NUMBER(CONFIGRET, CR_ACCESS_DENIED, 0x33);
SKERRY_WIN32_NUMBER(CONFIGRET, CR_NO_SUCH_DEVICE_INTERFACE, 0x37);

// CM_Get_Device_Interface_List flags.
SKERRY_WIN32_NUMBER(DWORD, CM_GET_DEVICE_INTERFACE_LIST_PRESENT, 0x0);
SKERRY_WIN32_NUMBER(DWORD, CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES, 0x1);

// CM_Locate_DevNode flags.
SKERRY_WIN32_NUMBER(DWORD, CM_LOCATE_DEVNODE_NORMAL, 0x0);
SKERRY_WIN32_NUMBER(DWORD, CM_LOCATE_DEVNODE_PHANTOM, 0x1);

// Device node status bits (DN_*).
SKERRY_WIN32_NUMBER(DWORD, DN_DRIVER_LOADED, 0x00000002);
SKERRY_WIN32_NUMBER(DWORD, DN_STARTED, 0x00000008);
SKERRY_WIN32_NUMBER(DWORD, DN_HAS_PROBLEM, 0x00000400);
SKERRY_WIN32_NUMBER(DWORD, DN_DISABLEABLE, 0x00002000);

// A few problem codes (CM_PROB_*); any 32-bit value can be set.
inline constexpr DWORD CM_PROB_NONE = 0;
SKERRY_WIN32_NUMBER(DWORD, CM_PROB_FAILED_START, 10);
SKERRY_WIN32_NUMBER(DWORD, CM_PROB_DISABLED, 22);
SKERRY_WIN32_NUMBER(DWORD, CM_PROB_DEVICE_NOT_THERE, 24);
SKERRY_WIN32_NUMBER(DWORD, CM_PROB_FAILED_ADD, 31);
SKERRY_WIN32_NUMBER(DWORD, CM_PROB_FAILED_POST_START, 43);
SKERRY_WIN32_NUMBER(DWORD, CM_PROB_PHANTOM, 45);

struct DeviceInterface {
  Guid classGuid;
  std::wstring path;          // "\\?\USB#VID_8087&PID_0B5D#...#{0fbc87d3-...}"
  std::wstring instanceId;    // "USB\VID_8087&PID_0B5D\..."
  bool present = true;        // the device is attached
  DWORD problemCode = CM_PROB_NONE;
  std::wstring driverVersion;  // DEVPKEY_Device_DriverVersion; empty: none
  std::string hostNode;        // the host file opened for the interface, e.g. "/dev/pts/3"

  bool enabled() const { return present && problemCode == CM_PROB_NONE; }
};

// CM_Get_Device_Interface_List_Size: the characters of the list below, its final empty string
// included (1 for an empty list).
CONFIGRET getDeviceInterfaceListSize(const Guid& classGuid, DWORD flags, DWORD& characters);
// CM_Get_Device_Interface_List: the paths of the class's enabled interfaces (or, with
// CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES, of all its interfaces) as a list of strings each
// ended by a zero, ended by one more zero. CR_BUFFER_SMALL when it does not fit (the list may
// have grown since the size was asked for).
CONFIGRET getDeviceInterfaceList(const Guid& classGuid, DWORD flags, wchar_t* buffer,
                                 DWORD characters);
// The same list as strings.
CONFIGRET listDeviceInterfaces(const Guid& classGuid, DWORD flags, std::vector<std::wstring>& paths);

// CM_Get_Device_Interface_Property(DEVPKEY_Device_InstanceId). Paths compare without regard
// to case. CR_NO_SUCH_DEVICE_INTERFACE when there is no such interface.
CONFIGRET getDeviceInterfaceInstanceId(const std::wstring& path, std::wstring& instanceId);
// The host node behind an interface, for opening it (CreateFile on the interface path).
// CR_NO_SUCH_DEVICE_INTERFACE when the interface is not enabled, CR_NO_SUCH_VALUE when it has
// no node.
CONFIGRET getDeviceInterfaceHostNode(const std::wstring& path, std::string& hostNode);

// CM_Locate_DevNode: CR_SUCCESS when a present device (a PCI device or the device of an
// interface) has this instance ID, or with CM_LOCATE_DEVNODE_PHANTOM any known device;
// CR_NO_SUCH_DEVNODE otherwise. Instance IDs compare without regard to case.
CONFIGRET locateDevNode(const std::wstring& instanceId, DWORD flags);
// CM_Get_DevNode_Status of a present device: DN_* bits and the problem code.
// CR_NO_SUCH_DEVNODE for a device that is not present.
CONFIGRET getDevNodeStatus(const std::wstring& instanceId, DWORD& status, DWORD& problemCode);
// CM_Get_DevNode_Property(DEVPKEY_Device_DriverVersion): CR_NO_SUCH_DEVNODE for a device that
// is not present, CR_NO_SUCH_VALUE when it has no driver version.
CONFIGRET getDevNodeDriverVersion(const std::wstring& instanceId, std::wstring& version);

// CM_Register_Notification for the interfaces of one class (a null GUID: of every class, like
// CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES). The callback gets every arrival and removal,
// in order, on a thread of the os layer, with the interface's class and path.
enum class DeviceNotifyAction : DWORD {
  InterfaceArrival = 0,  // CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL
  InterfaceRemoval = 1,  // CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL
};
using DeviceInterfaceCallback =
    std::function<void(DeviceNotifyAction action, const Guid& classGuid, const std::wstring& path)>;
CONFIGRET registerDeviceInterfaceNotification(const Guid& classGuid, DeviceInterfaceCallback callback,
                                              Notification& out);

// Every interface record, present or not, in the order they were first added.
DWORD readDeviceInterfaces(std::vector<DeviceInterface>& interfaces);

// Writers, for `skerry-machine device`, the modem simulator and tests. Each enabling or
// disabling of an interface is journalled as its arrival or removal.
// Adds an interface or replaces the record with the same path (keeping its place).
// ERROR_INVALID_PARAMETER for a null class, an empty or malformed path or instance ID.
DWORD addDeviceInterface(const DeviceInterface& device);
// Marks the interface's device absent (the record stays, as a phantom device does), or with
// `forget` removes the record. ERROR_NOT_FOUND when there is no such interface.
DWORD removeDeviceInterface(const std::wstring& path, bool forget);
// Sets the problem code of a device, on every interface record of that instance ID.
// ERROR_NOT_FOUND when no interface belongs to it.
DWORD setDeviceProblem(const std::wstring& instanceId, DWORD problemCode);

// "\\?\" + the instance ID with '\' as '#' + "#" + the class in braces, lower-case: the path
// Windows gives a device's interface when it has no reference string.
std::wstring defaultInterfacePath(const std::wstring& instanceId, const Guid& classGuid);
// A host node as an interface record takes it: /dev/pts/N (the simulator's pseudo-terminals),
// /dev/wwanN<port>N, /dev/cdc-wdmN, /dev/ttyUSBN, /dev/ttyACMN, or a path relative to the
// machine root without "..". Nothing else, so the state never makes a program open an arbitrary
// host file.
bool validDeviceHostNode(const std::string& node);
// A device instance ID: 1 to 199 characters, printable ASCII without spaces or commas.
bool validDeviceInstanceId(const std::wstring& instanceId);

}  // namespace os
