// Sessions and the screen state: the empty machine, writes read back, the state file as people
// and older or newer writers leave it, and changes made by another process reaching a waiter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "os/event.h"
#include "os/machine.h"
#include "os/power.h"
#include "os/session.h"
#include "tests/support/machine_root.h"
#include "tests/unit/os_facts/recorder.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using os::SessionInfo;
using os::SessionState;
using skerry::test::Recorder;
using skerry::test::runTool;
using skerry::test::TempMachineRoot;

// Builds a session description. By default it is not the console, has no variables and is Active.
SessionInfo session(std::uint32_t id, const std::string& user, bool console = false,
                    std::vector<std::string> environment = {},
                    SessionState state = SessionState::Active) {
  SessionInfo info;
  info.id = id;
  info.userName = user;
  info.console = console;
  info.environment = std::move(environment);
  info.state = state;
  return info;
}

// Uses EXPECT rather than ASSERT so the caller still gets the vector back and its own size checks
// report what went wrong.
std::vector<SessionInfo> sessions() {
  std::vector<SessionInfo> all;
  EXPECT_EQ(ERROR_SUCCESS, os::enumerateSessions(all));
  return all;
}

// A machine with no sessions written still lists the services session first, disconnected and
// without a user. There is no console session, the screen reads On, and asking for an environment
// fails both for the services session and for an id that was never logged on.
TEST(Sessions, EmptyMachineHasOnlyTheServicesSession) {
  TempMachineRoot root;
  std::vector<SessionInfo> all = sessions();
  ASSERT_EQ(1u, all.size());
  EXPECT_EQ(os::kServicesSessionId, all[0].id);
  EXPECT_EQ(SessionState::Disconnected, all[0].state);
  EXPECT_TRUE(all[0].userName.empty());
  EXPECT_EQ(os::kNoConsoleSession, os::activeConsoleSessionId());
  EXPECT_EQ(static_cast<DWORD>(os::ScreenState::On), os::screenState());
  std::vector<std::string> environment;
  EXPECT_EQ(ERROR_NO_SUCH_LOGON_SESSION, os::sessionEnvironment(0, environment));
  EXPECT_EQ(ERROR_NO_SUCH_LOGON_SESSION, os::sessionEnvironment(1, environment));
}

struct RoundTripCase {
  const char* label;
  SessionInfo written;
};

class SessionRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(SessionRoundTrip, ReadsBackWhatWasWritten) {
  TempMachineRoot root;
  // The caller's session is written through logonSession and then read back through
  // enumerateSessions.
  const SessionInfo& written = GetParam().written;
  ASSERT_EQ(ERROR_SUCCESS, os::logonSession(written));
  std::vector<SessionInfo> all = sessions();
  ASSERT_EQ(2u, all.size());
  // Index 1, because the services session always comes first and only one session was logged on.
  const SessionInfo& read = all[1];
  EXPECT_EQ(written.id, read.id);
  EXPECT_EQ(written.userName, read.userName);
  EXPECT_EQ(written.state, read.state);
  EXPECT_EQ(written.console, read.console);
  EXPECT_EQ(written.environment, read.environment);
  // A console session becomes the active console id; otherwise there is no console session.
  EXPECT_EQ(written.console ? written.id : os::kNoConsoleSession, os::activeConsoleSessionId());
}

// The awkward values include a percent sign, a hash, leading and trailing spaces, a second '=', an
// empty value and non-ASCII bytes, and each must come back unchanged. 0xFFFFFFFE is the highest id
// accepted, because 0xFFFFFFFF is refused below.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionRoundTrip,
    testing::Values(
        RoundTripCase{"plain", session(1, "alice")},
        RoundTripCase{"console_with_display", session(1, "alice", true,
                                                      {"DISPLAY=:99", "XAUTHORITY=/home/alice/.Xauthority",
                                                       "WAYLAND_DISPLAY=wayland-0",
                                                       "XDG_RUNTIME_DIR=/run/user/1000"})},
        RoundTripCase{"awkward_values", session(7, "o'brien", false,
                                                {"A=100%", "B=#not a comment", "C= lead and trail ",
                                                 "D=x=y", "E=", "F=\xC3\xA9t\xC3\xA9"})},
        RoundTripCase{"disconnected", session(3, "bob", false, {}, SessionState::Disconnected)},
        RoundTripCase{"highest_id", session(0xFFFFFFFE, "carol", false, {}, SessionState::Idle)}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.label; });

// The second console logon takes the console from the first. Updating the first session with
// console set moves the console back to it. Logging that session off leaves no console at all,
// even though session 2 remains.
TEST(Sessions, ConsoleMovesToTheSessionThatTakesIt) {
  TempMachineRoot root;
  ASSERT_EQ(ERROR_SUCCESS, os::logonSession(session(1, "alice", true)));
  ASSERT_EQ(ERROR_SUCCESS, os::logonSession(session(2, "bob", true)));
  EXPECT_EQ(2u, os::activeConsoleSessionId());
  // sessions()[1] is session 1, because sessions are listed by id after the services session.
  EXPECT_FALSE(sessions()[1].console);
  SessionInfo alice = sessions()[1];
  alice.console = true;
  ASSERT_EQ(ERROR_SUCCESS, os::updateSession(alice));
  EXPECT_EQ(1u, os::activeConsoleSessionId());
  ASSERT_EQ(ERROR_SUCCESS, os::logoffSession(1));
  EXPECT_EQ(os::kNoConsoleSession, os::activeConsoleSessionId());
  ASSERT_EQ(2u, sessions().size());
}

struct RejectCase {
  const char* label;
  SessionInfo session;
};

class SessionRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(SessionRejects, InvalidSessionIsNotWritten) {
  TempMachineRoot root;
  // A refused logon must leave only the services session, so nothing is written before validation
  // ends.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), os::logonSession(GetParam().session));
  EXPECT_EQ(1u, sessions().size());
}

// Ids 0 and 0xFFFFFFFF are refused, as are an empty user, a variable lacking a name or a value,
// and line breaks in the user or a variable. The last case embeds a line that reads as a session
// key in the file format the SessionFile cases use.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionRejects,
    testing::Values(RejectCase{"services_session", session(0, "alice")},
                    RejectCase{"no_console_id", session(0xFFFFFFFF, "alice")},
                    RejectCase{"no_user", session(1, "")},
                    RejectCase{"user_with_line_break", session(1, "ali\nce")},
                    RejectCase{"variable_without_value", session(1, "alice", false, {"DISPLAY"})},
                    RejectCase{"variable_without_name", session(1, "alice", false, {"=:99"})},
                    RejectCase{"variable_with_line_break", session(1, "alice", false, {"A=1\nsession 5"})}),
    [](const testing::TestParamInfo<RejectCase>& info) { return info.param.label; });

// A taken id gives ERROR_ALREADY_EXISTS. Logging off or updating an unknown id gives
// ERROR_NO_SUCH_LOGON_SESSION. The services session cannot be logged off, and a second logoff of
// the same id finds nothing.
TEST(Sessions, LogonAndLogoffReportTakenAndMissingIds) {
  TempMachineRoot root;
  ASSERT_EQ(ERROR_SUCCESS, os::logonSession(session(1, "alice")));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), os::logonSession(session(1, "bob")));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_SUCH_LOGON_SESSION), os::logoffSession(2));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_SUCH_LOGON_SESSION), os::updateSession(session(2, "bob")));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), os::logoffSession(0));
  EXPECT_EQ(ERROR_SUCCESS, os::logoffSession(1));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_SUCH_LOGON_SESSION), os::logoffSession(1));
}

TEST(Sessions, EnvironmentBlockIsTheSessionsOwnUnlessInherited) {
  TempMachineRoot root;
  // These live in this process's environment, not under the temporary root, so only the inherited
  // block can show them.
  os::setEnvironmentVariable("SKERRY_FACTS_PROBE", "service");
  os::setEnvironmentVariable("DISPLAY", ":0");
  ASSERT_EQ(ERROR_SUCCESS, os::logonSession(session(1, "alice", true, {"DISPLAY=:99", "XDG_RUNTIME_DIR=/run/user/1000"})));
  ASSERT_EQ(ERROR_SUCCESS, os::logonSession(session(2, "bob", false, {"USERNAME=robert"})));

  std::vector<std::string> own;
  ASSERT_EQ(ERROR_SUCCESS, os::sessionEnvironment(1, own));
  // The session's own block starts with USERNAME taken from its user, followed by its variables in
  // the given order, and includes nothing from the process.
  EXPECT_EQ((std::vector<std::string>{"USERNAME=alice", "DISPLAY=:99", "XDG_RUNTIME_DIR=/run/user/1000"}), own);

  std::vector<std::string> inherited;
  ASSERT_EQ(ERROR_SUCCESS, os::sessionEnvironment(1, inherited, true));
  // Counting entries checks both presence and that each appears only once.
  auto count = [&](const std::string& entry) { return std::count(inherited.begin(), inherited.end(), entry); };
  EXPECT_EQ(1, count("SKERRY_FACTS_PROBE=service"));
  // The session's DISPLAY replaces the process's, so only :99 appears and :0 is dropped.
  EXPECT_EQ(1, count("DISPLAY=:99"));
  EXPECT_EQ(0, count("DISPLAY=:0"));
  EXPECT_EQ(1, count("USERNAME=alice"));

  std::vector<std::string> bob;
  ASSERT_EQ(ERROR_SUCCESS, os::sessionEnvironment(2, bob));
  // An explicit USERNAME variable replaces the one derived from the user name instead of adding a
  // second entry.
  EXPECT_EQ((std::vector<std::string>{"USERNAME=robert"}), bob);
  // Undoes the two process settings made at the start of this test.
  os::setEnvironmentVariable("SKERRY_FACTS_PROBE", nullptr);
  os::setEnvironmentVariable("DISPLAY", nullptr);
}

TEST(Sessions, ScreenStateKeepsAnyValue) {
  TempMachineRoot root;
  // Any DWORD round-trips, including 7 and the largest value, so the setter does no range check.
  for (DWORD value : {0u, 1u, 2u, 7u, 0xFFFFFFFFu}) {
    ASSERT_EQ(ERROR_SUCCESS, os::setScreenState(value));
    EXPECT_EQ(value, os::screenState());
  }
}

// The state file as a person, an older or a newer writer may leave it.
struct FileCase {
  // A label naming the instantiated test.
  const char* label;
  // The raw text written as the sessions file.
  const char* content;
  // The code enumerateSessions must return for that text.
  DWORD result;
  std::vector<std::uint32_t> ids;  // after session 0
  // The screen state expected after a successful read; it is not checked on failure.
  DWORD screen;
};

class SessionFile : public testing::TestWithParam<FileCase> {};

TEST_P(SessionFile, IsReadAsWritten) {
  TempMachineRoot root;
  // Writes the file directly, bypassing the writers, so the parser sees this exact text.
  skerry::test::writeTextFile(root.hostPath("machine/sessions"), GetParam().content);
  std::vector<SessionInfo> all;
  ASSERT_EQ(GetParam().result, os::enumerateSessions(all));
  if (GetParam().result != ERROR_SUCCESS) {
    // A file that fails to read also yields no console session.
    EXPECT_EQ(os::kNoConsoleSession, os::activeConsoleSessionId());
    return;
  }
  std::vector<std::uint32_t> ids;
  // Starts at index 1 to skip the services session, which the file cannot hold.
  for (std::size_t i = 1; i < all.size(); ++i) ids.push_back(all[i].id);
  EXPECT_EQ(GetParam().ids, ids);
  EXPECT_EQ(GetParam().screen, os::screenState());
}

// An empty file reads as no sessions with screen 1. Ids come back sorted (9 and 3 in the file read
// as 3, 9), unknown keys do not fail the read, and 0x10 reads as 16. Session 0, a repeated id,
// words where numbers or known states belong, a variable without '=', a percent sign followed by a
// non-hex character, and 4294967296 (one past the DWORD range) each fail the whole read with
// ERROR_BADDB.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionFile,
    testing::Values(
        FileCase{"empty", "", ERROR_SUCCESS, {}, 1},
        FileCase{"comments_blank_lines_crlf", "# note\r\n\r\nscreen 0\r\nsession 2\r\nuser bob\r\n", ERROR_SUCCESS, {2}, 0},
        FileCase{"sorted_by_id", "session 9\nuser a\nsession 3\nuser b\n", ERROR_SUCCESS, {3, 9}, 1},
        FileCase{"unknown_keys_are_kept_for_newer_writers", "colour blue\nsession 1\nuser a\nshoe size 9\n",
                 ERROR_SUCCESS, {1}, 1},
        FileCase{"hex_screen", "screen 0x10\n", ERROR_SUCCESS, {}, 16},
        FileCase{"services_session_in_file", "session 0\nuser a\n", ERROR_BADDB, {}, 0},
        FileCase{"repeated_id", "session 1\nuser a\nsession 1\nuser b\n", ERROR_BADDB, {}, 0},
        FileCase{"bad_id", "session one\n", ERROR_BADDB, {}, 0},
        FileCase{"bad_state", "session 1\nuser a\nstate sleepy\n", ERROR_BADDB, {}, 0},
        FileCase{"bad_console", "session 1\nuser a\nconsole yes\n", ERROR_BADDB, {}, 0},
        FileCase{"variable_without_equals", "session 1\nuser a\nenv DISPLAY\n", ERROR_BADDB, {}, 0},
        FileCase{"broken_escape", "session 1\nuser a%G1\n", ERROR_BADDB, {}, 0},
        FileCase{"screen_too_large", "screen 4294967296\n", ERROR_BADDB, {}, 0}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.label; });

TEST(SessionNotification, ChangesByAnotherProcessArriveInOrder) {
  TempMachineRoot root;
  Recorder<std::pair<DWORD, std::uint32_t>> changes;
  os::Notification registration;
  ASSERT_EQ(ERROR_SUCCESS, os::registerSessionNotification(
                               [&](DWORD type, std::uint32_t id) { changes.add({type, id}); }, registration));

  // A logon with --console yields two changes, a logon and a console connect, hence the wait for
  // two.
  ASSERT_EQ(0u, runTool(root, {L"session", L"logon", L"--id", L"1", L"--user", L"alice", L"--console",
                               L"--env", L"DISPLAY=:99"}).exitCode);
  // Waiting for both before the logoff keeps the two pairs of changes from interleaving.
  ASSERT_TRUE(changes.waitFor(2));
  ASSERT_EQ(0u, runTool(root, {L"session", L"logoff", L"--id", L"1"}).exitCode);
  // The logoff adds a console disconnect before the logoff itself, bringing the total to four.
  ASSERT_TRUE(changes.waitFor(4));
  registration.close();

  const std::vector<std::pair<DWORD, std::uint32_t>> expected = {
      {os::WTS_SESSION_LOGON, 1}, {os::WTS_CONSOLE_CONNECT, 1},
      {os::WTS_CONSOLE_DISCONNECT, 1}, {os::WTS_SESSION_LOGOFF, 1}};
  EXPECT_EQ(expected, changes.items());
}

TEST(SessionNotification, QuickChangesAreAllReported) {
  TempMachineRoot root;
  Recorder<std::pair<DWORD, std::uint32_t>> changes;
  os::Notification registration;
  ASSERT_EQ(ERROR_SUCCESS, os::registerSessionNotification(
                               [&](DWORD type, std::uint32_t id) { changes.add({type, id}); }, registration));
  // Three changes made back to back in this process without waiting, each of which must be
  // reported separately and in order.
  ASSERT_EQ(ERROR_SUCCESS, os::logonSession(session(1, "alice")));
  ASSERT_EQ(ERROR_SUCCESS, os::logoffSession(1));
  ASSERT_EQ(ERROR_SUCCESS, os::logonSession(session(2, "bob")));
  ASSERT_TRUE(changes.waitFor(3));
  registration.close();
  const std::vector<std::pair<DWORD, std::uint32_t>> expected = {
      {os::WTS_SESSION_LOGON, 1}, {os::WTS_SESSION_LOGOFF, 1}, {os::WTS_SESSION_LOGON, 2}};
  EXPECT_EQ(expected, changes.items());
}

TEST(SessionNotification, EventIsSetByAnotherProcessesChange) {
  TempMachineRoot root;
  os::Event changed = os::Event::create(false);
  os::Notification registration;
  ASSERT_EQ(ERROR_SUCCESS, os::notifySessionChange(changed, registration));
  // A zero timeout confirms the event is not already set before any change.
  EXPECT_EQ(WAIT_TIMEOUT, changed.wait(0));
  ASSERT_EQ(0u, runTool(root, {L"session", L"screen", L"off"}).exitCode);
  // The screen change made by the tool in another process sets the event, and the new value can
  // then be read here.
  EXPECT_EQ(WAIT_OBJECT_0, changed.wait(10000));
  EXPECT_EQ(static_cast<DWORD>(os::ScreenState::Off), os::screenState());
}

TEST(SessionNotification, ScreenPowerSettingReportsCurrentValueThenChanges) {
  TempMachineRoot root;
  Recorder<DWORD> values;
  os::Notification registration;
  ASSERT_EQ(ERROR_SUCCESS, os::registerPowerSettingNotification(
                               os::GUID_MONITOR_POWER_ON,
                               [&](const os::Guid& setting, DWORD value) {
                                 EXPECT_EQ(os::GUID_MONITOR_POWER_ON, setting);
                                 values.add(value);
                               },
                               registration));
  // The current screen value arrives first, as 1 on a fresh machine.
  ASSERT_TRUE(values.waitFor(1));
  ASSERT_EQ(0u, runTool(root, {L"session", L"screen", L"off"}).exitCode);
  // "screen off" is reported as 0.
  ASSERT_TRUE(values.waitFor(2));
  ASSERT_EQ(0u, runTool(root, {L"session", L"screen", L"7"}).exitCode);
  // A raw number from the tool is passed through unchanged as 7.
  ASSERT_TRUE(values.waitFor(3));
  registration.close();
  EXPECT_EQ((std::vector<DWORD>{1, 0, 7}), values.items());
}

}  // namespace
