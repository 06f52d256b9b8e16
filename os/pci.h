#pragma once
// The PCI devices present in the machine, by their device instance IDs, as SetupAPI lists
// them: "PCI\VEN_14C3&DEV_4D75&SUBSYS_0A1B2C3D&REV_00\4&1A2B3C4D&0&00E0". On the host they are
// state in the machine root, set with `skerry-machine pci`.
#include <string>
#include <vector>

#include "common/win32_types.h"

namespace os {

// SetupDiGetClassDevs(enumerator "PCI", DIGCF_PRESENT | DIGCF_ALLCLASSES) walked with
// SetupDiGetDeviceInstanceId: the present PCI devices, in the order they were added.
// ERROR_SUCCESS (an empty list when there are none), or ERROR_BADDB when the state is damaged.
DWORD listPciDevices(std::vector<std::wstring>& instanceIds);

// SetupDiGetClassDevs(DIGCF_PRESENT | DIGCF_ALLCLASSES): every present device, the PCI devices
// first, then the devices of the device interfaces (os/device.h) that are present, each once.
DWORD listPresentDevices(std::vector<std::wstring>& instanceIds);

// Writers, for `skerry-machine pci` and tests. IDs compare without regard to case.
// ERROR_INVALID_PARAMETER when the ID is no PCI instance ID ("PCI\<device ID>\<instance>",
// printable ASCII without spaces or commas, under 200 characters); ERROR_ALREADY_EXISTS when
// the device is there already.
DWORD addPciDevice(const std::wstring& instanceId);
// ERROR_NOT_FOUND when there is no such device.
DWORD removePciDevice(const std::wstring& instanceId);

bool validPciInstanceId(const std::wstring& instanceId);

}  // namespace os
