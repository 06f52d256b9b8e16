#pragma once
// Whether the process behind a service still runs, and what the stand-in does when it does
// not: the SCM notices a service process that ended and shows the service stopped.
#include <cstdint>

#include "common/win32_types.h"
#include "os/posix/service_record.h"

namespace os::scm {

// The host's start time of a running process (clock ticks after boot); 0 when there is no
// such process or it has ended (a zombie counts as ended).
std::uint64_t processStartTime(std::uint32_t pid);
bool processRunning(std::uint32_t pid, std::uint64_t startTime);

// The record as a stopped service: no process, nothing accepted, checkpoint and wait hint 0.
// Removes the run's control socket.
void setStopped(ServiceRecord& record, DWORD win32ExitCode, DWORD serviceExitCode);

// Brings the record up to date: a service not stopped whose process (or starter, before the
// process exists) is gone becomes stopped with ERROR_PROCESS_ABORTED, and a stopped service
// marked for delete leaves the table. `removed` tells the caller the service is gone.
DWORD refreshRecord(ServiceRecord& record, bool& removed);

}  // namespace os::scm
