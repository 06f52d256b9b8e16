#pragma once
// Logged-on sessions of the machine (terminal-services sessions) and the screen state.
// On the host they are state in the machine root, set with `skerry-machine session`. With no
// state only the services session 0 exists, no session is active or on the console, and the
// screen is on.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/win32_number.h"
#include "common/win32_types.h"
#include "os/event.h"
#include "os/machine_state.h"

namespace os {

// WTS_CONNECTSTATE_CLASS, with its values.
enum class SessionState : DWORD {
  Active = 0,
  Connected = 1,
  ConnectQuery = 2,
  Shadow = 3,
  Disconnected = 4,
  Idle = 5,
  Listen = 6,
  Reset = 7,
  Down = 8,
  Init = 9,
};
// "active", "connected", ... and back (either case).
const char* sessionStateName(SessionState state);
bool parseSessionState(const std::string& text, SessionState& out);

struct SessionInfo {
  std::uint32_t id = 0;                  // 0 is the services session
  std::string userName;                  // empty for the services session
  SessionState state = SessionState::Disconnected;
  bool console = false;                  // attached to the physical console
  std::vector<std::string> environment;  // "NAME=value": the session's own (e.g. DISPLAY)
};

inline constexpr std::uint32_t kServicesSessionId = 0;
inline constexpr std::uint32_t kNoConsoleSession = 0xFFFFFFFF;

// WTSEnumerateSessions: every session in id order, the services session 0 first.
// ERROR_SUCCESS, or ERROR_BADDB when the state is damaged (or another read failure).
DWORD enumerateSessions(std::vector<SessionInfo>& sessions);

// WTSGetActiveConsoleSessionId: the session attached to the console, kNoConsoleSession when
// none is (or the state cannot be read).
std::uint32_t activeConsoleSessionId();

// The session's own variables plus USERNAME (unless the session sets it), on top of this
// process's environment as it is when `inherit`. ERROR_NO_SUCH_LOGON_SESSION for a session
// that does not exist or has no user.
DWORD sessionEnvironment(std::uint32_t sessionId, std::vector<std::string>& environment,
                         bool inherit = false);

// CreateEnvironmentBlock for the user of a session, as a program started for that user gets
// it. Each layer overrides the one before:
//  1. when `inherit`, this process's environment without what belongs to its own user and
//     session (HOME, USER, LOGNAME, SHELL, USERNAME, MAIL, the XDG_* profile and session
//     folders, DISPLAY, XAUTHORITY, WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS);
//  2. the user's identity and profile: USER, LOGNAME and USERNAME, and HOME and SHELL as the
//     host's account gives them (left out for a user the host does not know);
//  3. the session's own variables (DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR, ...).
// ERROR_NO_SUCH_LOGON_SESSION for a session that does not exist or has no user.
DWORD createEnvironmentBlock(std::uint32_t sessionId, std::vector<std::string>& environment,
                             bool inherit);

// The monitor's power state as GUID_MONITOR_POWER_ON reports it: 0 off, 1 on, 2 dimmed; other
// values are passed through as they are set. Register for its changes with
// registerPowerSettingNotification (os/power.h).
enum class ScreenState : DWORD { Off = 0, On = 1, Dimmed = 2 };
DWORD screenState();

// WTS_* session change codes, as SERVICE_CONTROL_SESSIONCHANGE and WTSRegisterSessionNotification
// deliver them.
SKERRY_WIN32_NUMBER(DWORD, WTS_CONSOLE_CONNECT, 0x1);
SKERRY_WIN32_NUMBER(DWORD, WTS_CONSOLE_DISCONNECT, 0x2);
SKERRY_WIN32_NUMBER(DWORD, WTS_SESSION_LOGON, 0x5);
SKERRY_WIN32_NUMBER(DWORD, WTS_SESSION_LOGOFF, 0x6);

// WTSRegisterSessionNotification (all sessions): the callback gets each change, in order, on a
// thread of the os layer: a logon gives WTS_SESSION_LOGON (then WTS_CONSOLE_CONNECT when the
// session takes the console), a logoff WTS_CONSOLE_DISCONNECT (when it had the console) then
// WTS_SESSION_LOGOFF; moving the console gives WTS_CONSOLE_DISCONNECT / WTS_CONSOLE_CONNECT.
using SessionChangeCallback = std::function<void(DWORD eventType, std::uint32_t sessionId)>;
DWORD registerSessionNotification(SessionChangeCallback callback, Notification& out);

// Sets the event once, at the next change of the sessions or the screen state made by any
// process of the machine root (including a change of a session's state or environment, which
// has no WTS code). The registration then ends; register again for the next change.
DWORD notifySessionChange(const Event& event, Notification& out);

// Writers, for `skerry-machine session` and tests. Session 0 cannot be changed.
// ERROR_ALREADY_EXISTS when the id is taken; a session that takes the console takes it from
// the session that had it. Names are users' names: no control characters.
DWORD logonSession(const SessionInfo& session);
// ERROR_NO_SUCH_LOGON_SESSION when there is no such session.
DWORD logoffSession(std::uint32_t sessionId);
// Replaces state, console flag and environment of an existing session.
DWORD updateSession(const SessionInfo& session);
DWORD setScreenState(DWORD value);

}  // namespace os
