#pragma once
// The dual-IPC settings list: the modem's host-interface settings as the PCIe-only check read
// them from the modem, appended in the order read and kept for the life of the process. The
// PCIe-only set command sends the first six back.
#include <cstdint>
#include <vector>

namespace modem {

void appendDualIpcSetting(std::int32_t value);
// A copy of the list, oldest first.
std::vector<std::int32_t> dualIpcSettings();
// Tests only: the list as at process start.
void clearDualIpcSettingsForTest();

}  // namespace modem
