#pragma once
// Who the notification app is. A process named like the app proves nothing: anyone can run a
// program of that name from anywhere. The app the service started is known by its process id,
// its executable's full path and its user, as CallFlashNotification recorded them; a process
// found by name counts only when it is that app or runs the installed app (NotificationAppPath,
// compared by full path) as the user of the active session. Checking a process never changes
// g_dwUIProcessID, the record the checks compare with.
#include <cstdint>
#include <string>

#include "common/win32_types.h"

// What CallFlashNotification started last: its process id (0 when nothing was started), the
// full path of its executable and the user it runs as.
struct NotificationAppRecord {
  std::uint32_t processId = 0;
  std::wstring imagePath;
  std::uint32_t userId = 0;
};
NotificationAppRecord StartedNotificationApp();
void RecordStartedNotificationApp(const NotificationAppRecord& record);

// The user name of a session (its user token's user); empty when it has none.
std::string SessionUserName(std::uint32_t sessionId);

// True when the process runs the installed app as the user of the active session.
bool IsInstalledNotificationApp(std::uint32_t processId);
// True when the process is the app this service started (its recorded id, path and user) or
// IsInstalledNotificationApp.
bool IsNotificationApp(std::uint32_t processId);

// The search by name whose result goes to g_dwUIProcessID: CFileIo::FindProcess (and its
// trace), keeping only a process that IsNotificationApp, else another of that name that is;
// 0 when none is.
DWORD FindNotificationApp();
