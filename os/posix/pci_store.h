#pragma once
// The PCI file (<machine root>/machine/pci): one line "device <instance ID>" per PCI device,
// in the order they were added.
#include <string>
#include <vector>

#include "common/win32_types.h"

namespace os::facts {

inline constexpr const char* kPciFile = "pci";

// ERROR_BADDB when a line is damaged.
DWORD parsePci(const std::string& content, std::vector<std::wstring>& instanceIds);
std::string formatPci(const std::vector<std::wstring>& instanceIds);
// The list on disk; empty when the file does not exist.
DWORD readPci(std::vector<std::wstring>& instanceIds);

}  // namespace os::facts
