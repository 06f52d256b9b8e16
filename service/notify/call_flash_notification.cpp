// Starting the notification app in the logged-on user's session.
#include <string_view>
#include <vector>

#include "os/file.h"
#include "os/process.h"
#include "os/session.h"
#include "service/notify/app_identity.h"
#include "service/notify/notify_ui.h"
#include "service/session/enum_user_logon_session.h"
#include "service/worker/process_flags.h"
#include "service/worker/tracing.h"

namespace {

// The words of a command line such as " Battery2"; blanks and tabs separate them. The app's
// modes are single words, so no quoting is needed (and none is honoured).
std::vector<std::wstring> commandLineWords(const std::wstring& commandLine) {
  std::vector<std::wstring> words;
  std::wstring word;
  for (wchar_t c : commandLine) {
    if (c == L' ' || c == L'\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The program to start: the path as given, or on the host, where our programs carry no
// ".exe", the same path without it.
std::wstring programPath(const std::wstring& applicationPath) {
  static constexpr std::wstring_view kExe = L".exe";
  if (os::fileExists(applicationPath) || applicationPath.size() <= kExe.size() ||
      applicationPath.compare(applicationPath.size() - kExe.size(), kExe.size(), kExe) != 0)
    return applicationPath;
  std::wstring bare = applicationPath.substr(0, applicationPath.size() - kExe.size());
  return os::fileExists(bare) ? bare : applicationPath;
}

}  // namespace

DWORD CallFlashNotification(const std::wstring& applicationPath,
                            const std::optional<std::wstring>& commandLine) {
  const std::uint32_t sessionId = EnumUserLogonSession::GetCurrentSessionId();
  if (sessionId == 0) {
    WriteTraceLine("CallFlashNotification : GetCurrentSessionId returns 0. no-one logged in\n");
    return 0;
  }
  const std::string user = SessionUserName(sessionId);
  if (user.empty()) {
    WriteTraceLine("CallFlashNotification : WTSQueryUserToken returns FALSE.\n");
    return 0;
  }
  std::vector<std::string> environment;
  if (os::createEnvironmentBlock(sessionId, environment, true) != ERROR_SUCCESS) {
    WriteTraceLine("CallFlashNotification : CreateEnvironmentBlock returns FALSE.\n");
    return 0;
  }
  os::ProcessStartInfo info;
  info.path = programPath(applicationPath);
  if (commandLine) info.arguments = commandLineWords(*commandLine);
  info.environment = std::move(environment);
  info.userName = user;
  os::Process process;
  if (os::Process::start(info, process) != ERROR_SUCCESS) {
    WriteTraceLine("CallFlashNotification : CreateProcessAsUser returns FALSE.\n");
    return 0;
  }
  const DWORD processId = process.pid();
  // The app the service started: the only process its pipes deal with, known by what was
  // started and by whom.
  NotificationAppRecord started;
  started.processId = processId;
  started.imagePath = os::programImagePath(info.path);
  os::userIdByName(user, started.userId);
  RecordStartedNotificationApp(started);
  g_dwUIProcessID.store(processId);
  WriteTraceLine("CallFlashNotification : --, PID: %d\n", static_cast<int>(processId));
  return processId;
}
