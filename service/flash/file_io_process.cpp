// CFileIo's process operations.
#include "os/process.h"
#include "service/flash/file_io.h"
#include "service/worker/tracing.h"

// Returns the first process, in listing order, whose exeName equals exeName exactly and with case;
// 0 when none does.
DWORD CFileIo::FindProcess(const std::wstring& exeName) {
  for (const os::ProcessEntry& process : os::listProcesses()) {
    if (process.exeName == exeName) {
      WriteTraceLine("CFileIo::FindProcess : FindProcess: PID: %d\n",
                     static_cast<int>(process.pid));
      return process.pid;
    }
  }
  return 0;
}

bool CFileIo::KillProcess(DWORD processId) {
  WriteTraceLine("CFileIo::KillProcess : ++ %d\n", static_cast<int>(processId));
  // PID 0 is refused without calling terminateProcess; the killed process gets exit code 0.
  const bool killed = processId != 0 && os::terminateProcess(processId, 0) == ERROR_SUCCESS;
  if (killed)
    WriteTraceLine("CFileIo::KillProcess : -- true\n");
  else
    WriteTraceLine("CFileIo::KillProcess : -- false\n");
  return killed;
}
