/*
 * Runs a program in the active console session as that session's user. It finds the console
 * session, looks up its user name among the enumerated sessions, builds that session's environment
 * block, starts the process with the program's folder as working directory, and waits up to
 * kToolWaitMs for it to end. Each failing step logs and returns false, so the caller learns only
 * whether the tool ran to its end.
 */
#include "imagematch/tools/tool_runner.h"

#include "imagematch/log/lib_log.h"
#include "imagematch/text/text_rules.h"
#include "os/process.h"
#include "os/session.h"

namespace imagematch {

namespace {

// Everything before the last backslash or slash, e.g. "C:\tools\a.exe" gives "C:\tools"; a path
// with neither separator gives an empty folder.
std::wstring folderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

bool runToolInUserSession(const std::string& program, const std::vector<std::string>& arguments,
                          DWORD* exitCode) {
  // No session on the console reads like the services session: nobody to run the tool for.
  const std::uint32_t sessionId = os::activeConsoleSessionId();
  if (sessionId == os::kServicesSessionId || sessionId == os::kNoConsoleSession) {
    logError("GetCurrentSessionId returns 0. no-one logged in\n");
    return false;
  }

  // The session's user stands for the token bound to the console session.
  std::vector<os::SessionInfo> sessions;
  std::string userName;
  // A failed enumeration, or no entry whose id matches the console session, leaves userName empty
  // and ends the run below.
  if (os::enumerateSessions(sessions) == ERROR_SUCCESS)
    for (const os::SessionInfo& session : sessions)
      if (session.id == sessionId) userName = session.userName;
  if (userName.empty()) {
    logError("SetTokenInformation Error");
    return false;
  }

  std::vector<std::string> environment;
  if (os::createEnvironmentBlock(sessionId, environment, false) != ERROR_SUCCESS) {
    logError("CreateEnvironmentBlock Error");
    return false;
  }

  os::ProcessStartInfo info;
  info.path = wide(program);
  for (const std::string& argument : arguments) info.arguments.push_back(wide(argument));
  info.environment = std::move(environment);
  info.userName = userName;
  info.workingDirectory = folderOf(info.path);
  os::Process process;
  if (os::Process::start(info, process) != ERROR_SUCCESS) {
    logError("CreateProcessAsUser Error");
    return false;
  }

  switch (process.wait(kToolWaitMs)) {
    case WAIT_OBJECT_0: {
      logDetail("WaitForSingleObject object 0");
      DWORD code = 0;
      // The exit code is written only when the caller passed a pointer and the query succeeded;
      // otherwise *exitCode keeps its old value, yet the run still counts as a success.
      if (exitCode && process.exitCode(code) == ERROR_SUCCESS) *exitCode = code;
      return true;
    }
    case WAIT_TIMEOUT:
      logError("WaitForSingleObject time out");
      return false;
    case WAIT_FAILED:
      logError("WaitForSingleObject failed");
      return false;
    // Any other wait result is also a failure.
    default:
      logError("WaitForSingleObject default");
      return false;
  }
}

}  // namespace imagematch
