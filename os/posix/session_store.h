#pragma once
// The sessions file (<machine root>/machine/sessions): the screen state, the journal of
// session changes and one record per logged-on session other than the services session.
//
//   screen 1
//   next-event 3
//   event 1 5 1            journal: number, WTS code, session id
//   session 1              a record begins
//   user alice
//   state active
//   console 1
//   env DISPLAY=:99        one line per variable
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/posix/machine_state_store.h"
#include "os/session.h"

namespace os::facts {

inline constexpr const char* kSessionsFile = "sessions";

struct SessionsState {
  DWORD screen = static_cast<DWORD>(ScreenState::On);
  std::vector<SessionInfo> sessions;  // without session 0, in id order
  Journal journal;
};

// ERROR_BADDB when the text is damaged.
DWORD parseSessions(const std::string& content, SessionsState& out);
std::string formatSessions(const SessionsState& state);
// The state on disk; the empty state when the file does not exist.
DWORD readSessions(SessionsState& out, const std::string& dir = stateDirectory());

}  // namespace os::facts
