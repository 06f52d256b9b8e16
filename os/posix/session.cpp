/*
 * Keeps the logged-on sessions, which session holds the console, and the screen state in the
 * sessions file. Each change runs under that file's lock through changeSessions. Logon, logoff,
 * updates and console moves also append WTS event codes with their session ids to the file's
 * journal. Watchers started on the file either replay the journal entries to a callback or set an
 * event. Readers parse the file without a lock and fall back to defaults when it cannot be read.
 */
#include "os/session.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "os/posix/machine_state_watch.h"
#include "os/posix/session_store.h"

namespace os {

namespace {

struct StateName {
  SessionState state;
  const char* name;
};
// This single table gives both the name written for each state and the names accepted when
// parsing.
constexpr StateName kStateNames[] = {
    {SessionState::Active, "active"},         {SessionState::Connected, "connected"},
    {SessionState::ConnectQuery, "connectquery"}, {SessionState::Shadow, "shadow"},
    {SessionState::Disconnected, "disconnected"}, {SessionState::Idle, "idle"},
    {SessionState::Listen, "listen"},         {SessionState::Reset, "reset"},
    {SessionState::Down, "down"},             {SessionState::Init, "init"},
};

bool hasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool validVariable(const std::string& entry) {
  std::size_t equals = entry.find('=');
  // equals > 0 rejects entries that begin with '=', so "=x" fails while "A=" passes.
  return equals != std::string::npos && equals > 0 && !hasControlCharacter(entry);
}

DWORD validate(const SessionInfo& session) {
  // Both reserved ids are refused, so stored sessions never use them.
  if (session.id == kServicesSessionId || session.id == kNoConsoleSession)
    return ERROR_INVALID_PARAMETER;
  if (session.userName.empty() || hasControlCharacter(session.userName)) return ERROR_INVALID_PARAMETER;
  if (!std::all_of(session.environment.begin(), session.environment.end(), validVariable))
    return ERROR_INVALID_PARAMETER;
  // Any state value above Init is refused.
  if (static_cast<DWORD>(session.state) > static_cast<DWORD>(SessionState::Init))
    return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

std::string sessionEvent(DWORD code, std::uint32_t id) {
  // Events take the form "<code> <id>", which SessionChangeWatch reads back with "%u %u".
  return std::to_string(code) + " " + std::to_string(id);
}

// Runs `change` on the sessions state under the lock and writes the result.
template <typename Change>
DWORD changeSessions(Change change) {
  return facts::updateState(facts::kSessionsFile, [&](std::string& content, bool exists) {
    facts::SessionsState state;
    if (exists) {
      // A missing file starts from the default state. A damaged one returns its parse error before
      // `change` runs or content is replaced.
      if (DWORD parsed = facts::parseSessions(content, state); parsed != ERROR_SUCCESS) return parsed;
    }
    if (DWORD changed = change(state); changed != ERROR_SUCCESS) return changed;
    content = facts::formatSessions(state);
    return ERROR_SUCCESS;
  });
}

// Takes the console for `id`, journalling the disconnect of the session that had it.
void takeConsole(facts::SessionsState& state, std::uint32_t id) {
  for (SessionInfo& other : state.sessions) {
    // Every other session holding the console loses it, and each loss is journalled separately.
    if (other.id != id && other.console) {
      other.console = false;
      state.journal.append(sessionEvent(WTS_CONSOLE_DISCONNECT, other.id));
    }
  }
}

class SessionChangeWatch : public facts::WatchHandler {
 public:
  explicit SessionChangeWatch(SessionChangeCallback callback) : callback_(std::move(callback)) {}

  void prime() override {
    facts::SessionsState state;
    // Only events numbered from the journal's next value at registration are delivered. If the
    // read fails, next_ stays 1.
    if (facts::readSessions(state, stateDir) == ERROR_SUCCESS) next_ = state.journal.next;
  }

  bool changed() override {
    facts::SessionsState state;
    if (facts::readSessions(state, stateDir) != ERROR_SUCCESS) return true;  // damaged: wait for a repair
    for (const std::string& text : state.journal.since(next_)) {
      unsigned code = 0;
      unsigned id = 0;
      // Entries that do not hold two numbers are skipped.
      if (std::sscanf(text.c_str(), "%u %u", &code, &id) == 2) callback_(code, id);
    }
    return true;
  }

 private:
  SessionChangeCallback callback_;
  std::uint64_t next_ = 1;
};

class SessionEventWatch : public facts::WatchHandler {
 public:
  explicit SessionEventWatch(Event event) : event_(std::move(event)) {}
  bool changed() override {
    // Every change reported to this watch sets the event, without reading the file.
    event_.set();
    return false;
  }

 private:
  Event event_;
};

}  // namespace

const char* sessionStateName(SessionState state) {
  for (const StateName& entry : kStateNames)
    if (entry.state == state) return entry.name;
  return "unknown";
}

bool parseSessionState(const std::string& text, SessionState& out) {
  for (const StateName& entry : kStateNames) {
    // The match ignores case, so "Active" and "ACTIVE" both parse.
    if (::strcasecmp(entry.name, text.c_str()) == 0) {
      out = entry.state;
      return true;
    }
  }
  return false;
}

DWORD enumerateSessions(std::vector<SessionInfo>& sessions) {
  sessions.clear();
  facts::SessionsState state;
  if (DWORD read = facts::readSessions(state); read != ERROR_SUCCESS) return read;
  // The services session is not stored in the file. It is added here with the Disconnected state,
  // so a successful result always starts with it.
  SessionInfo services;
  services.id = kServicesSessionId;
  services.state = SessionState::Disconnected;
  sessions.push_back(services);
  sessions.insert(sessions.end(), state.sessions.begin(), state.sessions.end());
  return ERROR_SUCCESS;
}

std::uint32_t activeConsoleSessionId() {
  facts::SessionsState state;
  // If the file cannot be read, no session holds the console.
  if (facts::readSessions(state) != ERROR_SUCCESS) return kNoConsoleSession;
  for (const SessionInfo& session : state.sessions)
    if (session.console) return session.id;
  return kNoConsoleSession;
}

DWORD screenState() {
  facts::SessionsState state;
  // If the file cannot be read, the screen counts as on.
  if (facts::readSessions(state) != ERROR_SUCCESS) return static_cast<DWORD>(ScreenState::On);
  return state.screen;
}

DWORD registerSessionNotification(SessionChangeCallback callback, Notification& out) {
  if (!callback) return ERROR_INVALID_PARAMETER;
  return facts::startWatch({facts::kSessionsFile},
                           std::make_unique<SessionChangeWatch>(std::move(callback)), out);
}

DWORD notifySessionChange(const Event& event, Notification& out) {
  if (!event.valid()) return ERROR_INVALID_HANDLE;
  return facts::startWatch({facts::kSessionsFile}, std::make_unique<SessionEventWatch>(event), out);
}

DWORD logonSession(const SessionInfo& session) {
  if (DWORD valid = validate(session); valid != ERROR_SUCCESS) return valid;
  return changeSessions([&](facts::SessionsState& state) -> DWORD {
    // A duplicate id fails before anything is journalled or added.
    for (const SessionInfo& held : state.sessions)
      if (held.id == session.id) return ERROR_ALREADY_EXISTS;
    state.journal.append(sessionEvent(WTS_SESSION_LOGON, session.id));
    if (session.console) {
      // For example, when session 2 logs on with the console while session 1 holds it, the journal
      // gets logon 2, console-disconnect 1, then console-connect 2.
      takeConsole(state, session.id);
      state.journal.append(sessionEvent(WTS_CONSOLE_CONNECT, session.id));
    }
    state.sessions.push_back(session);
    // Sorting keeps the stored list in id order, which parseSessions also enforces on reading.
    std::sort(state.sessions.begin(), state.sessions.end(),
              [](const SessionInfo& a, const SessionInfo& b) { return a.id < b.id; });
    return ERROR_SUCCESS;
  });
}

DWORD logoffSession(std::uint32_t sessionId) {
  if (sessionId == kServicesSessionId) return ERROR_INVALID_PARAMETER;
  return changeSessions([&](facts::SessionsState& state) -> DWORD {
    auto found = std::find_if(state.sessions.begin(), state.sessions.end(),
                              [&](const SessionInfo& held) { return held.id == sessionId; });
    if (found == state.sessions.end()) return ERROR_NO_SUCH_LOGON_SESSION;
    // The console disconnect is journalled before the logoff. No other session is given the
    // console.
    if (found->console) state.journal.append(sessionEvent(WTS_CONSOLE_DISCONNECT, sessionId));
    state.journal.append(sessionEvent(WTS_SESSION_LOGOFF, sessionId));
    state.sessions.erase(found);
    return ERROR_SUCCESS;
  });
}

DWORD updateSession(const SessionInfo& session) {
  if (DWORD valid = validate(session); valid != ERROR_SUCCESS) return valid;
  return changeSessions([&](facts::SessionsState& state) -> DWORD {
    auto found = std::find_if(state.sessions.begin(), state.sessions.end(),
                              [&](const SessionInfo& held) { return held.id == session.id; });
    if (found == state.sessions.end()) return ERROR_NO_SUCH_LOGON_SESSION;
    const bool hadConsole = found->console;
    *found = session;
    if (session.console && !hadConsole) {
      takeConsole(state, session.id);
      state.journal.append(sessionEvent(WTS_CONSOLE_CONNECT, session.id));
    } else if (!session.console && hadConsole) {
      state.journal.append(sessionEvent(WTS_CONSOLE_DISCONNECT, session.id));
    }
    return ERROR_SUCCESS;
  });
}

DWORD setScreenState(DWORD value) {
  return changeSessions([&](facts::SessionsState& state) -> DWORD {
    // The value is stored as given, with no check against the ScreenState values.
    state.screen = value;
    return ERROR_SUCCESS;
  });
}

}  // namespace os
