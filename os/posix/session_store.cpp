/*
 * Converts the sessions file between text and SessionsState, and reads it from the state folder.
 * Lines before the first "session" line hold file-wide keys: the screen value and the lines the
 * journal takes. Every later line belongs to the most recent session. A file that does not exist
 * reads as the default state.
 */
#include "os/posix/session_store.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace os::facts {

DWORD parseSessions(const std::string& content, SessionsState& out) {
  std::vector<Line> lines;
  // State is built in a local variable and copied to out only on success, so out is left as it was
  // on any failure.
  if (!splitLines(content, lines)) return ERROR_BADDB;
  SessionsState state;
  std::set<std::uint32_t> seen;
  SessionInfo* current = nullptr;
  bool malformed = false;
  for (const Line& line : lines) {
    std::uint64_t number = 0;
    if (line.key == "session") {
      // Ids that do not fit 32 bits, reserved ids and repeated ids each make the whole file
      // damaged.
      if (!parseNumber(line.value, UINT32_MAX, number) || number == kServicesSessionId ||
          number == kNoConsoleSession || !seen.insert(static_cast<std::uint32_t>(number)).second)
        return ERROR_BADDB;
      SessionInfo session;
      session.id = static_cast<std::uint32_t>(number);
      // A record with no state line counts as Active.
      session.state = SessionState::Active;
      state.sessions.push_back(session);
      // current is taken again after each push_back, so growing the vector never leaves it
      // pointing at moved storage.
      current = &state.sessions.back();
    } else if (!current) {
      if (line.key == "screen") {
        if (!parseNumber(line.value, UINT32_MAX, number)) return ERROR_BADDB;
        state.screen = static_cast<DWORD>(number);
      } else if (!state.journal.take(line, malformed)) {
        // Keys this version does not know are left for a newer writer.
      }
      // A line the journal claims but cannot read makes the file damaged, while a line it does not
      // claim is ignored.
      if (malformed) return ERROR_BADDB;
    } else if (line.key == "user") {
      current->userName = line.value;
    } else if (line.key == "state") {
      if (!parseSessionState(line.value, current->state)) return ERROR_BADDB;
    } else if (line.key == "console") {
      if (line.value != "0" && line.value != "1") return ERROR_BADDB;
      current->console = line.value == "1";
    } else if (line.key == "env") {
      // The find check also rejects an empty value, so front() is only reached when the value has
      // at least one character.
      if (line.value.find('=') == std::string::npos || line.value.front() == '=') return ERROR_BADDB;
      current->environment.push_back(line.value);
    }
  }
  // The file's order is not trusted; records come out in id order.
  std::sort(state.sessions.begin(), state.sessions.end(),
            [](const SessionInfo& a, const SessionInfo& b) { return a.id < b.id; });
  out = std::move(state);
  return ERROR_SUCCESS;
}

std::string formatSessions(const SessionsState& state) {
  std::string out = "# Logged-on sessions and screen state (skerry-machine session)\n";
  appendLine(out, "screen", std::to_string(state.screen));
  // File-wide keys are written before any session line, because parseSessions reads them only
  // there.
  state.journal.write(out);
  for (const SessionInfo& session : state.sessions) {
    appendLine(out, "session", std::to_string(session.id));
    appendLine(out, "user", session.userName);
    appendLine(out, "state", sessionStateName(session.state));
    appendLine(out, "console", session.console ? "1" : "0");
    for (const std::string& variable : session.environment) appendLine(out, "env", variable);
  }
  return out;
}

DWORD readSessions(SessionsState& out, const std::string& dir) {
  std::string content;
  DWORD read = readState(kSessionsFile, content, dir);
  if (read == ERROR_FILE_NOT_FOUND) {
    // A missing file gives no sessions, an empty journal and the screen on.
    out = SessionsState();
    return ERROR_SUCCESS;
  }
  if (read != ERROR_SUCCESS) return read;
  return parseSessions(content, out);
}

}  // namespace os::facts
