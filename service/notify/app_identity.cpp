// Who the notification app is: the record of the started app, and the installed app as the
// session's user.
#include "service/notify/app_identity.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "os/process.h"
#include "os/session.h"
#include "service/flash/file_io.h"
#include "service/notify/notify_ui.h"
#include "service/session/enum_user_logon_session.h"
#include "service/worker/process_flags.h"

namespace {

// Never destroyed: the sender and the pipe server may still check a peer while the process
// ends.
struct StartedApp {
  std::mutex lock;
  NotificationAppRecord record;
};
StartedApp& startedApp() {
  static StartedApp* const app = new StartedApp();
  return *app;
}

bool runsAs(std::uint32_t processId, const std::wstring& imagePath, std::uint32_t userId) {
  if (processId == 0 || imagePath.empty()) return false;
  std::wstring image;
  std::uint32_t owner = 0;
  return os::processImagePath(processId, image) && image == imagePath &&
         os::processUserId(processId, owner) && owner == userId;
}

}  // namespace

NotificationAppRecord StartedNotificationApp() {
  std::lock_guard<std::mutex> guard(startedApp().lock);
  return startedApp().record;
}

void RecordStartedNotificationApp(const NotificationAppRecord& record) {
  std::lock_guard<std::mutex> guard(startedApp().lock);
  startedApp().record = record;
}

std::string SessionUserName(std::uint32_t sessionId) {
  std::vector<os::SessionInfo> sessions;
  if (os::enumerateSessions(sessions) != ERROR_SUCCESS) return {};
  auto found = std::find_if(sessions.begin(), sessions.end(),
                            [&](const os::SessionInfo& s) { return s.id == sessionId; });
  return found == sessions.end() ? std::string() : found->userName;
}

bool IsInstalledNotificationApp(std::uint32_t processId) {
  if (processId == 0) return false;
  const std::uint32_t sessionId = EnumUserLogonSession::GetCurrentSessionId();
  std::uint32_t userId = 0;
  if (sessionId == 0 || !os::userIdByName(SessionUserName(sessionId), userId)) return false;
  return runsAs(processId, os::programImagePath(NotificationAppPath()), userId);
}

bool IsNotificationApp(std::uint32_t processId) {
  if (processId == 0) return false;
  // The app this service started is held to what was started, even when the session's user
  // or the install changed since.
  const NotificationAppRecord started = StartedNotificationApp();
  if (processId == started.processId && runsAs(processId, started.imagePath, started.userId))
    return true;
  return IsInstalledNotificationApp(processId);
}

DWORD FindNotificationApp() {
  const DWORD first = CFileIo::FindProcess(kNotificationAppExe);
  if (first == 0 || IsNotificationApp(first)) return first;
  for (std::uint32_t candidate : os::findProcessesByName(kNotificationAppExe))
    if (candidate != first && IsNotificationApp(candidate)) return candidate;
  return 0;
}

bool IsNotificationAppProcess(std::uint32_t processId) {
  return processId != 0 && processId == g_dwUIProcessID.load() && IsNotificationApp(processId);
}
