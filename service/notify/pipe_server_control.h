#pragma once
// The stop hook of the service's pipe server (CFileIo::CreatePipeServer, a dedicated task of
// the worker pool). The server serves while the worker runs (m_bRunning); the worker's stop
// clears m_bRunning and then calls StopNotificationPipeServer, which wakes a blocked accept so
// the task ends instead of serving to the end of the process.
#include "common/win32_types.h"

namespace os {
class PipeServer;
}

// Wakes the running pipe server and waits at most `waitMs` (documented, scaled) until its task
// has left. True when no pipe server task runs any more.
bool StopNotificationPipeServer(DWORD waitMs = 1000);

// Whether a pipe server task currently serves the service pipe.
bool IsNotificationPipeServerRunning();

// Used by the pipe server task: registers the server so a stop can wake it. False when the
// worker is not running any more (the task must then end at once). Unregister before the
// server goes away: that closes the pipe.
bool RegisterNotificationPipeServer(os::PipeServer& server);
void UnregisterNotificationPipeServer(os::PipeServer& server);
