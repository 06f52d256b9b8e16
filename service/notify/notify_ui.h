#pragma once
// The service's end of the channel to the notification app: showing a message in the
// logged-on user's session (starting the app when needed and permitted), starting the app,
// and the names both ends share. The two SkerrySvcWork operations of the channel
// (sendMessageToUIThread, CreateFileToApp) are declared with the worker.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/win32_types.h"

// The app's executable and the two pipes, one per direction.
inline constexpr wchar_t kNotificationAppExe[] = L"ModemSkerryNotification.exe";
inline constexpr wchar_t kNotificationPipeName[] = L"\\\\.\\pipe\\SkerryNotificationPipe";
inline constexpr wchar_t kServicePipeName[] = L"\\\\.\\pipe\\SkerryServicePipe";

// How long NotifyUi may hold its caller, how many messages wait for the sender at most, and
// the pipe test's default time-out (a pipe created with time-out 0 gets the system's 50 ms).
inline constexpr DWORD kNotifyUiWaitMs = 1000;
inline constexpr std::size_t kNotifyUiQueueCapacity = 16;
inline constexpr DWORD kPipeDefaultTimeoutMs = 50;

// Shows one message. One long-lived sender thread (started on first use) runs
// SkerrySvcWork::sendMessageToUIThread for each message in the order they were queued, with
// its own copy of the text (at most 255 characters). The caller waits at most kNotifyUiWaitMs
// in all: for room in the queue (kNotifyUiQueueCapacity messages; a message that finds no
// room within the bound is dropped and traced), then for its message to be sent; a message
// not yet sent by then is still sent, in its turn.
void NotifyUi(const std::wstring& message);
// The same with another sender in place of sendMessageToUIThread (tests stand a stuck one
// in). False when the message was dropped.
bool NotifyUiWith(const std::wstring& message, std::function<void(const std::wstring&)> sender);
// For the worker's stop, after the pipe server's stop (whose "echo" goes through NotifyUi):
// drops the messages still queued (traced), lets a send in progress finish (every send is
// bounded) and joins the sender thread, so it never outlives the worker. A later NotifyUi
// starts a new sender. Not from inside a sender.
void StopNotifyUiSender();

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

// True when `processId` is g_dwUIProcessID and that process is the app (IsNotificationApp in
// service/notify/app_identity.h: the app the service started, or the installed app run by
// the session's user). Never changes g_dwUIProcessID. 0 is never the app.
bool IsNotificationAppProcess(std::uint32_t processId);
