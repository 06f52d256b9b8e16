#pragma once
// The service's key in the registry (HKLM\SYSTEM\CurrentControlSet\Services\<name>).
#include <string>

#include "os/service_types.h"

namespace os::scm {

// ImagePath, DisplayName, Type, Start, ErrorControl, ObjectName, Group, DependOnService,
// DependOnGroup. A failure leaves the registry as it is: the table does not depend on it.
void writeServiceKey(const ServiceConfig& config);
// The key and everything below it.
void removeServiceKey(const std::wstring& serviceName);

}  // namespace os::scm
