#pragma once
// The system's message text of a Win32 error code (FormatMessage).
#include <string>

#include "common/win32_types.h"

namespace os {

// The message without a trailing line break; "Unknown error" when the platform has none.
std::string systemErrorMessage(DWORD code);

// The calling thread's last Win32 error (GetLastError/SetLastError).
DWORD lastError();
void setLastError(DWORD code);

}  // namespace os
