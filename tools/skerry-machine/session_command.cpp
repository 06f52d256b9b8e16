// "skerry-machine session": the logged-on sessions of the machine and its screen state.
#include <cstdio>
#include <string>
#include <vector>

#include "os/session.h"
#include "tools/skerry-machine/fact_command_util.h"

namespace skerry::machine::facts {

namespace {

constexpr const char* kCommand = "session";

void printHelp(Output& io) {
  io.out(
      L"Usage: skerry-machine session ACTION [options]\n"
      L"\n"
      L"The logged-on sessions of the machine and its screen state. Session 0, the services\n"
      L"session, always exists; with nothing else set no session is active or on the console\n"
      L"and the screen is on.\n"
      L"\n"
      L"Actions:\n"
      L"  logon --id N --user NAME [--state STATE] [--console] [--env NAME=VALUE]...\n"
      L"        a user logs on in session N (state active unless given); --console attaches\n"
      L"        it to the console, taking the console from the session that had it\n"
      L"  logoff --id N\n"
      L"        the session ends\n"
      L"  set --id N [--user NAME] [--state STATE] [--console | --no-console]\n"
      L"      [--clear-env] [--env NAME=VALUE]...\n"
      L"        changes a session; --env adds or replaces a variable of its environment\n"
      L"  screen on | off | dimmed | VALUE\n"
      L"        the monitor's power state (GUID_MONITOR_POWER_ON: 0 off, 1 on, 2 dimmed;\n"
      L"        any other number is passed on as it is)\n"
      L"  list  the sessions, the console session and the screen state\n"
      L"  show --id N\n"
      L"        one session with its environment\n"
      L"\n"
      L"STATE is one of active, connected, connectquery, shadow, disconnected, idle, listen,\n"
      L"reset, down, init.\n"
      L"\n"
      L"Example:\n"
      L"  skerry-machine session logon --id 1 --user alice --console --env DISPLAY=:99\n");
}

// Requires --id and takes a number from 1 to 0xFFFFFFFE, the bound handed to parseUnsigned; 0, the
// services session, is refused with the same message as a malformed number.
bool readId(const Options& options, std::uint32_t& id, std::wstring& error) {
  if (!options.has(L"--id")) {
    error = L"--id is required";
    return false;
  }
  std::uint64_t value = 0;
  if (!parseUnsigned(options.value(L"--id"), 0xFFFFFFFEu, value) || value == 0) {
    error = L"--id needs a session number from 1 up";
    return false;
  }
  id = static_cast<std::uint32_t>(value);
  return true;
}

bool readState(const Options& options, os::SessionState& state, std::wstring& error) {
  // An absent --state leaves state as the caller set it: Active for logon, the session's current
  // state for set.
  if (!options.has(L"--state")) return true;
  if (!os::parseSessionState(narrow(options.value(L"--state")), state)) {
    error = L"unknown state \"" + options.value(L"--state") + L"\"";
    return false;
  }
  return true;
}

// Adds or replaces the variables given with --env.
bool applyEnvironment(const Options& options, std::vector<std::string>& environment,
                      std::wstring& error) {
  for (const std::wstring& entry : options.all(L"--env")) {
    std::size_t equals = entry.find(L'=');
    // A missing '=' or an empty name ("=x") is refused; an empty value ("NAME=") is accepted.
    if (equals == std::wstring::npos || equals == 0) {
      error = L"--env needs NAME=VALUE, not \"" + entry + L"\"";
      return false;
    }
    const std::string variable = narrow(entry);
    const std::string name = variable.substr(0, variable.find('='));
    bool replaced = false;
    for (std::string& held : environment) {
      // Matches on "NAME=" rather than NAME, so PATH does not replace PATHEXT=...; the match is
      // case-sensitive and every held entry with that name is overwritten.
      if (held.compare(0, name.size() + 1, name + "=") == 0) {
        held = variable;
        replaced = true;
      }
    }
    // Entries are applied in order, so a later --env for the same name wins.
    if (!replaced) environment.push_back(variable);
  }
  return true;
}

// Searches a fresh enumeration; code is the enumeration's error, or ERROR_NO_SUCH_LOGON_SESSION
// when it succeeds but holds no session with id.
bool findSession(std::uint32_t id, os::SessionInfo& found, DWORD& code) {
  std::vector<os::SessionInfo> sessions;
  code = os::enumerateSessions(sessions);
  if (code != ERROR_SUCCESS) return false;
  for (const os::SessionInfo& session : sessions) {
    if (session.id == id) {
      found = session;
      return true;
    }
  }
  code = ERROR_NO_SUCH_LOGON_SESSION;
  return false;
}

int runLogon(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  os::SessionInfo session;
  // Set before readState so that Active is the default when --state is absent.
  session.state = os::SessionState::Active;
  // The checks run left to right and stop at the first that fails, so its error is the one
  // reported; e.g. a bad --id hides a bad --state.
  if (!parseOptions(args,
                    {{L"--id", true}, {L"--user", true}, {L"--state", true}, {L"--console", false},
                     {L"--env", true, true}},
                    options, error) ||
      !readId(options, session.id, error) || !readState(options, session.state, error) ||
      !applyEnvironment(options, session.environment, error))
    return usageError(io, kCommand, error);
  if (!options.positional.empty()) return usageError(io, kCommand, L"unexpected " + options.positional[0]);
  session.userName = narrow(options.value(L"--user"));
  // An empty user name is refused here, after the id, state and environment have already been
  // checked.
  if (session.userName.empty()) return usageError(io, kCommand, L"--user is required");
  session.console = options.has(L"--console");
  DWORD code = os::logonSession(session);
  if (code != ERROR_SUCCESS)
    return failure(io, kCommand, L"cannot log on session " + std::to_wstring(session.id), code);
  return kExitOk;
}

int runLogoff(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  std::uint32_t id = 0;
  if (!parseOptions(args, {{L"--id", true}}, options, error) || !readId(options, id, error))
    return usageError(io, kCommand, error);
  if (!options.positional.empty()) return usageError(io, kCommand, L"unexpected " + options.positional[0]);
  DWORD code = os::logoffSession(id);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot log off session " + std::to_wstring(id), code);
  return kExitOk;
}

int runSet(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  std::uint32_t id = 0;
  if (!parseOptions(args,
                    {{L"--id", true}, {L"--user", true}, {L"--state", true}, {L"--console", false},
                     {L"--no-console", false}, {L"--clear-env", false}, {L"--env", true, true}},
                    options, error) ||
      !readId(options, id, error))
    return usageError(io, kCommand, error);
  if (!options.positional.empty()) return usageError(io, kCommand, L"unexpected " + options.positional[0]);
  if (options.has(L"--console") && options.has(L"--no-console"))
    return usageError(io, kCommand, L"--console and --no-console exclude each other");
  os::SessionInfo session;
  DWORD code = ERROR_SUCCESS;
  // set is read-modify-write: the current session is fetched first, so every field not named on
  // the command line keeps its value when updateSession writes the record back.
  if (!findSession(id, session, code))
    return failure(io, kCommand, L"cannot change session " + std::to_wstring(id), code);
  if (options.has(L"--user")) session.userName = narrow(options.value(L"--user"));
  // Clearing comes before applyEnvironment, so "--clear-env --env A=1" leaves only A=1 whatever
  // order the options were typed in.
  if (options.has(L"--clear-env")) session.environment.clear();
  // State and environment are validated only after the lookup, so for an unknown session the
  // lookup failure is reported even when --state is also bad.
  if (!readState(options, session.state, error) || !applyEnvironment(options, session.environment, error))
    return usageError(io, kCommand, error);
  if (options.has(L"--console")) session.console = true;
  if (options.has(L"--no-console")) session.console = false;
  code = os::updateSession(session);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot change session " + std::to_wstring(id), code);
  return kExitOk;
}

int runScreen(const std::vector<std::wstring>& args, Output& io) {
  // Exactly one argument; the three names map to ScreenState, and anything else must parse as a
  // number up to 0xFFFFFFFF, which is passed on unchanged.
  if (args.size() != 1) return usageError(io, kCommand, L"screen needs one of on, off, dimmed or a number");
  std::uint64_t value = 0;
  if (args[0] == L"off")
    value = static_cast<DWORD>(os::ScreenState::Off);
  else if (args[0] == L"on")
    value = static_cast<DWORD>(os::ScreenState::On);
  else if (args[0] == L"dimmed")
    value = static_cast<DWORD>(os::ScreenState::Dimmed);
  else if (!parseUnsigned(args[0], 0xFFFFFFFFu, value))
    return usageError(io, kCommand, L"screen needs one of on, off, dimmed or a number");
  DWORD code = os::setScreenState(static_cast<DWORD>(value));
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot set the screen state", code);
  return kExitOk;
}

// Pads with spaces up to width but never truncates, so a longer value pushes the following columns
// to the right.
std::wstring padded(std::wstring text, std::size_t width) {
  if (text.size() < width) text.resize(width, L' ');
  return text;
}

// Names 0, 1 and 2 as the help text does and prints any other value as the bare number.
std::wstring screenText(DWORD value) {
  switch (value) {
    case 0: return L"off (0)";
    case 1: return L"on (1)";
    case 2: return L"dimmed (2)";
    default: return std::to_wstring(value);
  }
}

int runList(const std::vector<std::wstring>& args, Output& io) {
  if (!args.empty()) return usageError(io, kCommand, L"list takes no arguments");
  std::vector<os::SessionInfo> sessions;
  DWORD code = os::enumerateSessions(sessions);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot read the sessions", code);
  io.outLine(L"ID          USER                 STATE          CONSOLE");
  for (const os::SessionInfo& session : sessions) {
    // The services session shows "(services)" in place of its user name.
    std::wstring user = session.id == os::kServicesSessionId ? L"(services)" : wide(session.userName);
    // Widths 12, 21 and 15 line the values up under the header's ID, USER, STATE and CONSOLE
    // columns.
    std::wstring line = padded(std::to_wstring(session.id), 12) + padded(user, 21) +
                        padded(wide(os::sessionStateName(session.state)), 15) + (session.console ? L"yes" : L"");
    while (!line.empty() && line.back() == L' ') line.pop_back();
    io.outLine(line);
  }
  const std::uint32_t console = os::activeConsoleSessionId();
  io.outLine(L"Active console session: " +
             (console == os::kNoConsoleSession ? std::wstring(L"none") : std::to_wstring(console)));
  io.outLine(L"Screen: " + screenText(os::screenState()));
  return kExitOk;
}

int runShow(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  std::uint32_t id = 0;
  if (!parseOptions(args, {{L"--id", true}}, options, error)) return usageError(io, kCommand, error);
  // "--id 0" bypasses readId, which refuses 0, so id stays 0 and the services session can be
  // shown; any other value goes through readId.
  if (options.value(L"--id") != L"0" && !readId(options, id, error)) return usageError(io, kCommand, error);
  os::SessionInfo session;
  DWORD code = ERROR_SUCCESS;
  if (!findSession(id, session, code))
    return failure(io, kCommand, L"cannot show session " + std::to_wstring(id), code);
  io.outLine(L"Session:  " + std::to_wstring(session.id));
  io.outLine(L"User:     " + wide(session.userName));
  io.outLine(L"State:    " + wide(os::sessionStateName(session.state)));
  io.outLine(L"Console:  " + std::wstring(session.console ? L"yes" : L"no"));
  // One Env line for each variable, in the stored order.
  for (const std::string& variable : session.environment) io.outLine(L"Env:      " + wide(variable));
  return kExitOk;
}

// Maps each action name to its runner; dispatch also receives printHelp.
int runSession(const std::vector<std::wstring>& args, Output& io) {
  return dispatch(kCommand,
                  {{L"logon", runLogon}, {L"logoff", runLogoff}, {L"set", runSet},
                   {L"screen", runScreen}, {L"list", runList}, {L"show", runShow}},
                  args, io, printHelp);
}

// A namespace-scope object whose constructor adds "session" to the subcommand table during static
// initialization.
const SubcommandRegistration registration(
    {"session", "logged-on sessions and screen state: logon, logoff, set, screen, list, show",
     runSession});

}  // namespace

}  // namespace skerry::machine::facts
