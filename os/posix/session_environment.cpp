// Environment blocks for the user of a logged-on session (CreateEnvironmentBlock).
#include <algorithm>

#include "os/posix/environment_list.h"
#include "os/posix/session_store.h"
#include "os/posix/user_account.h"
#include "os/session.h"

namespace os {

namespace {

// What belongs to the user and the session a process runs in: identity, profile folders and
// the way to the session's display and bus. This process's own values are never handed to
// another user's program; unless that user's account or session sets them, they stay unset
// (and the program falls back on its HOME).
constexpr const char* kPerUserVariables[] = {
    "HOME",           "USER",          "LOGNAME",         "SHELL",
    "USERNAME",       "MAIL",          "XDG_CONFIG_HOME", "XDG_DATA_HOME",
    "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XDG_SESSION_ID",
    "DISPLAY",        "XAUTHORITY",    "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
};

DWORD readSession(std::uint32_t sessionId, SessionInfo& out) {
  facts::SessionsState state;
  if (DWORD read = facts::readSessions(state); read != ERROR_SUCCESS) return read;
  auto found = std::find_if(state.sessions.begin(), state.sessions.end(),
                            [&](const SessionInfo& session) { return session.id == sessionId; });
  if (found == state.sessions.end()) return ERROR_NO_SUCH_LOGON_SESSION;
  out = *found;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD sessionEnvironment(std::uint32_t sessionId, std::vector<std::string>& environment,
                         bool inherit) {
  environment.clear();
  SessionInfo session;
  if (DWORD read = readSession(sessionId, session); read != ERROR_SUCCESS) return read;
  std::vector<std::string> block;
  if (inherit) block = detail::currentEnvironment();
  detail::setVariable(block, "USERNAME", session.userName);
  for (const std::string& entry : session.environment) detail::putVariable(block, entry);
  environment = std::move(block);
  return ERROR_SUCCESS;
}

DWORD createEnvironmentBlock(std::uint32_t sessionId, std::vector<std::string>& environment,
                             bool inherit) {
  environment.clear();
  SessionInfo session;
  if (DWORD read = readSession(sessionId, session); read != ERROR_SUCCESS) return read;
  std::vector<std::string> block;
  if (inherit) {
    block = detail::currentEnvironment();
    for (const char* name : kPerUserVariables) detail::removeVariable(block, name);
  }
  detail::UserAccount account;
  const bool known = detail::findUserAccount(session.userName, account);
  const std::string& name = known ? account.name : session.userName;
  detail::setVariable(block, "USER", name);
  detail::setVariable(block, "LOGNAME", name);
  detail::setVariable(block, "USERNAME", session.userName);
  if (known) {
    detail::setVariable(block, "HOME", account.home);
    if (!account.shell.empty()) detail::setVariable(block, "SHELL", account.shell);
  }
  for (const std::string& entry : session.environment) detail::putVariable(block, entry);
  environment = std::move(block);
  return ERROR_SUCCESS;
}

}  // namespace os
