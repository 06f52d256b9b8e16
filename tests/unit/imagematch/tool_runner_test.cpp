/*
 * Tests runToolInUserSession against a temporary machine root with a stub program installed,
 * logging a console session on first where a test needs one. Each test builds a TempMachineRoot,
 * attaches an InProcessLog to it, and checks both the boolean result and the lines the runner
 * wrote to that log. Tests that start a program as another user are skipped unless the test
 * process runs with user id 0.
 */
#include <gtest/gtest.h>

#include "common/text_conversion.h"
#include "imagematch/tools/tool_runner.h"
#include "in_process_log.h"
#include "os/process.h"
#include "os/session.h"
#include "tests/support/imagematch_harness.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/temp_install.h"

namespace {

using imagematch::runToolInUserSession;
using imagematch_test::InProcessLog;
using skerry::test::TempInstall;
using skerry::test::TempMachineRoot;
using skerry::test::imagematch::hasLine;

constexpr const char* kStub = "imagematch_tool_stub";

// uid starts at 1 so a failed lookup can never read as root; only a successful query that yields 0
// counts.
bool runningAsRoot() {
  std::uint32_t uid = 1;
  return os::processUserId(os::currentProcessId(), uid) && uid == 0;
}

// Registers session 1 as the active console session of user. A failing ASSERT_EQ returns only from
// this helper, so the calling test carries on.
void logOn(const std::string& user, std::vector<std::string> environment = {}) {
  os::SessionInfo session;
  session.id = 1;
  session.userName = user;
  session.state = os::SessionState::Active;
  session.console = true;
  session.environment = std::move(environment);
  ASSERT_EQ(os::logonSession(session), ERROR_SUCCESS);
}

// Joins the install's program folder, converted from wide text to UTF-8, to the stub name with a
// backslash.
std::string stubPath(const TempInstall& install) { return text::wideToUtf8(install.programDir()) + "\\" + kStub; }

TEST(ToolRunner, NobodyLoggedOnStartsNothing) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  TempInstall install(machine, {kStub});
  // 12345 is a marker: it must still be there afterwards, showing the runner does not write the
  // exit code when nobody is logged on.
  DWORD code = 12345;
  EXPECT_FALSE(runToolInUserSession(stubPath(install), {"exit", "0"}, &code));
  EXPECT_EQ(code, 12345u);
  EXPECT_TRUE(hasLine(log.text(), "GetCurrentSessionId returns 0. no-one logged in"));
}

TEST(ToolRunner, RunsAsTheConsoleUserWithTheSessionEnvironmentAndKeepsTheExitCode) {
  if (!runningAsRoot()) GTEST_SKIP() << "starting a program as another user needs root";
  TempMachineRoot machine;
  InProcessLog log(machine);
  TempInstall install(machine, {kStub});
  logOn("nobody", {"DISPLAY=:5"});
  // Each case gives the stub's arguments and the exit code the runner must hand back: 7 for exit
  // 7, and 0 for the env and user queries run in the session.
  struct Case {
    std::vector<std::string> arguments;
    DWORD exitCode;
  } cases[] = {
      {{"exit", "7"}, 7}, {{"exit", "0"}, 0}, {{"env", "DISPLAY", ":5"}, 0}, {{"env", "USERNAME", "nobody"}, 0},
      {{"user"}, 0},
  };
  for (const Case& c : cases) {
    DWORD code = 12345;
    EXPECT_TRUE(runToolInUserSession(stubPath(install), c.arguments, &code)) << c.arguments[0];
    EXPECT_EQ(code, c.exitCode) << c.arguments[0];
  }
  EXPECT_TRUE(hasLine(log.text(), "WaitForSingleObject object 0"));
}

TEST(ToolRunner, AProgramThatCannotStartIsReported) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  TempInstall install(machine, {kStub});
  // The logon record is accepted, but starting a process as this user fails; no root check is
  // needed because failure is expected either way.
  logOn("no-such-user-of-skerry");
  EXPECT_FALSE(runToolInUserSession(stubPath(install), {"exit", "0"}));
  EXPECT_TRUE(hasLine(log.text(), "CreateProcessAsUser Error"));
}

TEST(ToolRunner, AMissingProgramIsReported) {
  if (!runningAsRoot()) GTEST_SKIP() << "starting a program as another user needs root";
  TempMachineRoot machine;
  InProcessLog log(machine);
  logOn("nobody");
  // Nothing is installed here; the path does not exist, so process creation fails and the runner
  // logs the error.
  EXPECT_FALSE(runToolInUserSession("C:\\nowhere\\mkfs.jffs2.exe", {"-n"}));
  EXPECT_TRUE(hasLine(log.text(), "CreateProcessAsUser Error"));
}

TEST(ToolRunner, AToolThatOutlivesTheWaitFails) {
  if (!runningAsRoot()) GTEST_SKIP() << "starting a program as another user needs root";
  TempMachineRoot machine;
  InProcessLog log(machine);
  TempInstall install(machine, {kStub});
  logOn("nobody");
  {
    skerry::test::ScaledClock fast(0.0001);  // the 30 s wait takes 3 ms; the tool sleeps 20 s
    EXPECT_FALSE(runToolInUserSession(stubPath(install), {"sleep"}));
  }
  EXPECT_TRUE(hasLine(log.text(), "WaitForSingleObject time out"));
  // Kills any stub still sleeping after the timed-out wait so it does not outlive the test.
  for (std::uint32_t pid : os::findProcessesByName(L"imagematch_tool_stub.exe")) os::terminateProcess(pid, 1);
}

}  // namespace
