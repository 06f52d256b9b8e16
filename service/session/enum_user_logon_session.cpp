/*
 * Returns the id of the first enumerated session that is active and is not the services session;
 * returns 0, with a trace, when enumeration fails or no session qualifies.
 */
#include "service/session/enum_user_logon_session.h"

#include <vector>

#include "os/session.h"
#include "service/worker/tracing.h"

std::uint32_t EnumUserLogonSession::GetCurrentSessionId() {
  std::vector<os::SessionInfo> sessions;
  if (os::enumerateSessions(sessions) == ERROR_SUCCESS) {
    for (const os::SessionInfo& session : sessions)
      if (session.state == os::SessionState::Active && session.id != os::kServicesSessionId)
        return session.id;
  }
  WriteTraceLine("EnumUserLogonSession::GetCurrentSessionId : returns 0\n");
  return 0;
}
