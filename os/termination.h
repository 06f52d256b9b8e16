#pragma once
// A program's termination requests (Ctrl+C, a stop from the service manager or `kill`), so a
// program that holds machine state can leave it as its own stop command would.
#include <cstdint>
#include <functional>

#include "common/win32_types.h"

namespace os {

// From now on a termination request (SIGTERM, SIGINT) calls `onRequest` on a thread of its
// own instead of ending the process. One handler per process: a later call replaces it.
// ERROR_SUCCESS or why the requests cannot be watched.
DWORD watchTerminationRequests(std::function<void()> onRequest);
// Asks process `pid` to end as a service manager or `kill` does (SIGTERM).
DWORD requestTermination(std::uint32_t pid);

}  // namespace os
