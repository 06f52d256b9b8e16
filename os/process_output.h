#pragma once
// Runs a program to its end with its standard output and error captured, for tests that check
// what an outside tool prints (a process started with os::Process keeps the caller's streams).
// The program is started by absolute path with an argument vector, never through a shell.
#include <string>

#include "common/win32_types.h"
#include "os/process.h"

namespace os {

struct ProcessOutput {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;  // at most 1 MiB of each stream is kept
  std::string err;
};

// `info.path` must be an absolute host path; `userName` and `workingDirectory` are not
// supported here (ERROR_NOT_SUPPORTED). Waits at most timeoutMs (documented, scaled); a
// program still running then is killed and WAIT_TIMEOUT returned with what it printed.
DWORD runProcessCapturingOutput(const ProcessStartInfo& info, DWORD timeoutMs, ProcessOutput& result);

}  // namespace os
