#pragma once
// The service's end of the channel to the notification app: showing a message in the
// logged-on user's session (starting the app when needed and permitted), starting the app,
// and the names both ends share. The two SkerrySvcWork operations of the channel
// (sendMessageToUIThread, CreateFileToApp) are declared with the worker.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/win32_types.h"

// The app's executable and the two pipes, one per direction.
inline constexpr wchar_t kNotificationAppExe[] = L"ModemSkerryNotification.exe";
inline constexpr wchar_t kNotificationPipeName[] = L"\\\\.\\pipe\\SkerryNotificationPipe";
inline constexpr wchar_t kServicePipeName[] = L"\\\\.\\pipe\\SkerryServicePipe";

// How long NotifyUi may hold its caller, and the pipe test's default time-out (a pipe created
// with time-out 0 gets the system's 50 ms).
inline constexpr DWORD kNotifyUiWaitMs = 1000;
inline constexpr DWORD kPipeDefaultTimeoutMs = 50;

// Shows one message: one caller at a time (process-wide lock); a new thread running
// SkerrySvcWork::sendMessageToUIThread gets its own copy of the message, and the caller waits
// for it at most kNotifyUiWaitMs (the lock wait included), so it is never held much longer than
// a second whatever the sending thread does. When the lock cannot be had within that time the
// message is dropped (traced).
void NotifyUi(const std::wstring& message);
// The same with another sender in place of sendMessageToUIThread (tests stand a stuck one
// in). False when the lock could not be had and nothing was started.
bool NotifyUiWith(const std::wstring& message, std::function<void(const std::wstring&)> sender);

// Starts the app as the user of the active session, with that user's environment (the
// service's environment plus the session's own variables), by absolute path with the command
// line's words as its arguments (" ResetOnly" gives the one argument "ResetOnly"). Records the
// new process in g_dwUIProcessID. The process id, or 0 (traced) when nobody is logged on or
// the start failed.
DWORD CallFlashNotification(const std::wstring& applicationPath,
                            const std::optional<std::wstring>& commandLine = std::nullopt);

// Whether the app may be shown now: m_bUiAllowed and m_bAllowCallUi are set and a user
// session is active.
bool IsUiCallPermitted();

// The app's full path: the service's folder and kNotificationAppExe.
std::wstring NotificationAppPath();
// Tests point the app's folder at a program folder of their own; empty restores the
// service's folder.
void SetNotificationAppFolder(const std::wstring& folder);

// True when `processId` is the notification app the service started (g_dwUIProcessID). When
// it is not, the record is refreshed once from the running processes (the app as last found)
// and compared again. 0 is never the app.
bool IsNotificationAppProcess(std::uint32_t processId);
