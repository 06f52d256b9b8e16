// skerry-machine sc: the syntax, output and exit codes of sc.exe, against the built tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "os/process.h"
#include "os/service.h"
#include "tests/unit/os_service/service_fixture.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using skerry::test::lines;
using skerry::test::ServiceFixture;
using Lines = std::vector<std::string>;

// Upper bound on waiting for a service process to exit, so a hung process fails the test instead
// of blocking it.
constexpr DWORD kProcessEndWaitMs = 30000;  // fail-safe

// A host process ends with an 8-bit status: sc.exe's exit code (the Win32 code) as the host
// passes it on.
DWORD hostExitCode(DWORD code) { return code & 0xFF; }

// Runs the built tool's sc command against the fixture's machine. Its stdout is compared line by
// line with the text sc.exe prints.
class ScTool : public ServiceFixture {
 protected:
  skerry::test::ToolResult sc(std::vector<std::wstring> args) {
    // The args are taken by value, so the subcommand word goes in front without changing the
    // caller's vector.
    args.insert(args.begin(), L"sc");
    return skerry::test::runTool(machine_, args);
  }

  // A success means exit code 0 and an empty stderr, and both streams go into the failure message.
  // The result is stdout split into lines.
  Lines expectSuccess(const std::vector<std::wstring>& args) {
    auto result = sc(args);
    EXPECT_EQ(result.exitCode, 0u) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    return lines(result.out);
  }

  // The demo service through the tool, as a person would set it up.
  void createDemo() {
    track(L"Demo");
    // sc.exe syntax: each option name ends in '=' and its value is the next argument. The binary
    // path is the fixture's command line for the test service.
    EXPECT_EQ(expectSuccess({L"create", L"Demo", L"binPath=", serviceCommandLine(), L"DisplayName=",
                             L"Demo Service", L"start=", L"demand"}),
              (Lines{"[SC] CreateService SUCCESS"}));
  }

  // Reads the process id through the API's extended status, independently of what the tool prints.
  DWORD pidOf(const wchar_t* name) {
    os::ServiceStatusProcess status;
    EXPECT_EQ(open(name).queryStatusEx(status), ERROR_SUCCESS);
    return status.dwProcessId;
  }
};

// Builds the nine lines sc query prints for one service. They are a leading blank line, the name,
// the type, the state with a trailing blank, the accepted-control flags in parentheses, both exit
// codes, the checkpoint and the wait hint. queryex output is this block followed by PID and FLAGS
// lines.
Lines queryBlock(const std::string& name, const std::string& state, const std::string& flags,
                 const std::string& exitCode) {
  return {"",
          "SERVICE_NAME: " + name,
          "        TYPE               : 10  WIN32_OWN_PROCESS  ",
          "        STATE              : " + state + " ",
          "                                (" + flags + ")",
          "        WIN32_EXIT_CODE    : " + exitCode,
          "        SERVICE_EXIT_CODE  : 0  (0x0)",
          "        CHECKPOINT         : 0x0",
          "        WAIT_HINT          : 0x0"};
}

// sc.exe's failure form: "[SC] <call> FAILED <code>:", a blank line, the system's message for the
// code, and a closing blank line.
Lines failure(const std::string& what, DWORD code, const std::string& message) {
  return {"[SC] " + what + " FAILED " + std::to_string(code) + ":", "", message, ""};
}

// Flag texts sc prints for a stopped service and for the running test service.
const char kStoppedFlags[] = "NOT_STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN";
const char kRunningFlags[] = "STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN";

TEST_F(ScTool, CreateStartQueryStopDelete) {
  createDemo();
  // The lookup uses a differently cased name, and the printed SERVICE_NAME keeps the case it was
  // asked with. A service that has never run reports exit code 1077.
  EXPECT_EQ(expectSuccess({L"query", L"demo"}),
            queryBlock("demo", "1  STOPPED", kStoppedFlags, "1077  (0x435)"));

  // start: the extended block of the new process.
  Lines started = expectSuccess({L"start", L"Demo", L"argument one"});
  // start prints the queryex layout, nine query lines plus PID and FLAGS, so eleven in all. Only
  // the first three and last two lines are compared, because the state can still be changing right
  // after the start.
  ASSERT_EQ(started.size(), 11u);
  EXPECT_EQ(Lines(started.begin(), started.begin() + 3),
            (Lines{"", "SERVICE_NAME: Demo", "        TYPE               : 10  WIN32_OWN_PROCESS  "}));
  os::Service demo = open(L"Demo");
  const DWORD pid = pidOf(L"Demo");
  ASSERT_NE(pid, 0u);
  // The printed PID must match the one the API reports for the service.
  EXPECT_EQ(started[9], "        PID                : " + std::to_string(pid));
  EXPECT_EQ(started[10], "        FLAGS              : ");
  ASSERT_TRUE(waitForState(demo, os::SERVICE_RUNNING));
  // The service program records its arguments: the service name first, then the start argument
  // with its blank kept inside one argument.
  EXPECT_TRUE(waitForRecordLine("main argc=2 args=Demo|argument one"));

  // queryex: RUNNING with the pid of a live process.
  Lines expected = queryBlock("Demo", "4  RUNNING", kRunningFlags, "0  (0x0)");
  expected.push_back("        PID                : " + std::to_string(pid));
  expected.push_back("        FLAGS              : ");
  EXPECT_EQ(expectSuccess({L"queryex", L"Demo"}), expected);
  // The process is opened before the stop, so its exit can still be awaited after the service no
  // longer reports it.
  os::Process process;
  ASSERT_EQ(os::Process::open(pid, process), ERROR_SUCCESS);

  // stop: the control reaches the handler and the process ends.
  Lines stopped = expectSuccess({L"stop", L"Demo"});
  ASSERT_EQ(stopped.size(), 9u);
  // The stop reply is taken at once, so the state may be STOP_PENDING or already STOPPED.
  EXPECT_TRUE(stopped[3] == "        STATE              : 3  STOP_PENDING " ||
              stopped[3] == "        STATE              : 1  STOPPED ")
      << stopped[3];
  EXPECT_EQ(process.wait(kProcessEndWaitMs), WAIT_OBJECT_0);
  // The record line the stop control produced in the service's handler.
  EXPECT_TRUE(waitForRecordLine("control=1 eventType=0 data="));
  ASSERT_TRUE(waitForState(demo, os::SERVICE_STOPPED));
  // After a clean stop the exit code is 0 and the PID line reads 0.
  expected = queryBlock("Demo", "1  STOPPED", kStoppedFlags, "0  (0x0)");
  expected.push_back("        PID                : 0");
  expected.push_back("        FLAGS              : ");
  EXPECT_EQ(expectSuccess({L"queryex", L"Demo"}), expected);

  EXPECT_EQ(expectSuccess({L"delete", L"Demo"}), (Lines{"[SC] DeleteService SUCCESS"}));
  auto gone = sc({L"query", L"Demo"});
  // Exit codes pass through hostExitCode, which keeps only the low 8 bits. For example, 1060 is
  // 0x424, so the expected exit code is 0x24, which is 36.
  EXPECT_EQ(gone.exitCode, hostExitCode(ERROR_SERVICE_DOES_NOT_EXIST));
  // query of a missing service names the failing call as EnumQueryServicesStatus:OpenService.
  EXPECT_EQ(lines(gone.out), failure("EnumQueryServicesStatus:OpenService", 1060,
                                     "The specified service does not exist as an installed service."));
}

// Creates a service with a quoted binary path, a dependency list and an account, then reads it
// back with qc. It then sets failure actions and reads them through both the tool and the API.
TEST_F(ScTool, ConfigurationAndFailureActions) {
  track(L"Configured");
  // depend= separates entries with '/', and a leading '+' marks a group. qc prints each entry on
  // its own line.
  EXPECT_EQ(expectSuccess({L"create", L"Configured", L"binPath=", L"\"C:\\Program Files\\Skerry\\svc.exe\" -k",
                           L"start=", L"auto", L"depend=", L"Base/+Group", L"obj=", L"LocalSystem"}),
            (Lines{"[SC] CreateService SUCCESS"}));
  EXPECT_EQ(expectSuccess({L"qc", L"Configured"}),
            (Lines{"[SC] QueryServiceConfig SUCCESS", "", "SERVICE_NAME: Configured",
                   "        TYPE               : 10  WIN32_OWN_PROCESS  ",
                   "        START_TYPE         : 2   AUTO_START",
                   "        ERROR_CONTROL      : 1   NORMAL",
                   "        BINARY_PATH_NAME   : \"C:\\Program Files\\Skerry\\svc.exe\" -k",
                   "        LOAD_ORDER_GROUP   : ", "        TAG                : 0",
                   "        DISPLAY_NAME       : Configured",
                   "        DEPENDENCIES       : Base", "                           : +Group",
                   "        SERVICE_START_NAME : LocalSystem"}));

  // reset= is in seconds, and actions= alternates an action with its delay in milliseconds.
  EXPECT_EQ(expectSuccess({L"failure", L"Configured", L"reset=", L"86400", L"actions=",
                           L"restart/60000/restart/60000/restart/60000"}),
            (Lines{"[SC] ChangeServiceConfig2 SUCCESS"}));
  // This second failure call sets only the reboot message; qfailure shows the actions from the
  // first call still in place.
  EXPECT_EQ(expectSuccess({L"failure", L"Configured", L"reboot=", L"Going down"}),
            (Lines{"[SC] ChangeServiceConfig2 SUCCESS"}));
  EXPECT_EQ(expectSuccess({L"qfailure", L"Configured"}),
            (Lines{"[SC] QueryServiceConfig2 SUCCESS", "", "SERVICE_NAME: Configured",
                   "        RESET_PERIOD (in seconds)    : 86400",
                   "        REBOOT_MESSAGE               : Going down",
                   "        COMMAND_LINE                 : ",
                   "        FAILURE_ACTIONS              : RESTART -- Delay = 60000 milliseconds.",
                   "                                       RESTART -- Delay = 60000 milliseconds.",
                   "                                       RESTART -- Delay = 60000 milliseconds."}));
  // The same through the API.
  os::ServiceFailureActions actions;
  // The lowercase name shows that the API lookup ignores case too.
  ASSERT_EQ(open(L"configured").queryFailureActions(actions), ERROR_SUCCESS);
  EXPECT_EQ(actions.resetPeriodSeconds, 86400u);
  // Three restart actions with a 60000 ms delay each, as set through the tool above.
  EXPECT_EQ(actions.actions, std::vector<os::ServiceAction>(3, {os::SC_ACTION_RESTART, 60000}));
}

// One row: a label used as the test name, the sc arguments, the call sc names as failing, the
// expected Win32 code and its system message.
struct FailureCase {
  const char* label;
  std::vector<std::wstring> args;
  std::string what;
  DWORD code;
  std::string message;
};

class ScToolFailure : public ScTool, public ::testing::WithParamInterface<FailureCase> {};

// Demo exists and is stopped before each row; the duplicate-name rows and the stop row rely on
// this.
TEST_P(ScToolFailure, PrintsTheCodeAndTheSystemsMessage) {
  createDemo();
  const FailureCase& c = GetParam();
  auto result = sc(c.args);
  EXPECT_EQ(result.exitCode, hostExitCode(c.code));
  EXPECT_EQ(lines(result.out), failure(c.what, c.code, c.message));
}

// The name row collides case-insensitively with "DEMO", and the display-name row with "demo
// service". OpenService is named for a missing service, and CreateService or ControlService
// otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScToolFailure,
    ::testing::Values(
        FailureCase{"CreateExisting", {L"create", L"DEMO", L"binPath=", L"C:\\x.exe"}, "CreateService",
                    1073, "The specified service already exists."},
        FailureCase{"CreateDuplicateDisplayName",
                    {L"create", L"Other", L"binPath=", L"C:\\x.exe", L"DisplayName=", L"demo service"},
                    "CreateService", 1078,
                    "The name is already in use as either a service name or a service display name."},
        FailureCase{"StopStopped", {L"stop", L"Demo"}, "ControlService", 1062,
                    "The service has not been started."},
        FailureCase{"StartMissing", {L"start", L"Nope"}, "OpenService", 1060,
                    "The specified service does not exist as an installed service."},
        FailureCase{"DeleteMissing", {L"delete", L"Nope"}, "OpenService", 1060,
                    "The specified service does not exist as an installed service."},
        FailureCase{"QueryExMissing", {L"queryex", L"Nope"}, "EnumQueryServicesStatus:OpenService", 1060,
                    "The specified service does not exist as an installed service."}),
    [](const auto& info) { return std::string(info.param.label); });

// A running service deleted with sc stays until its process stops. A second delete then gives 1072
// and the pid can still be read. Only after the stop does query report the service missing.
TEST_F(ScTool, DeleteWhileRunningMarksTheService) {
  createDemo();
  expectSuccess({L"start", L"Demo"});
  os::Service demo = open(L"Demo");
  ASSERT_TRUE(waitForState(demo, os::SERVICE_RUNNING));
  EXPECT_EQ(expectSuccess({L"delete", L"Demo"}), (Lines{"[SC] DeleteService SUCCESS"}));
  auto again = sc({L"delete", L"Demo"});
  EXPECT_EQ(again.exitCode, hostExitCode(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_EQ(lines(again.out), failure("DeleteService", 1072, "The specified service has been marked for deletion."));
  os::Process process;
  // pidOf still works after the delete, so the marked service can still be opened.
  ASSERT_EQ(os::Process::open(pidOf(L"Demo"), process), ERROR_SUCCESS);
  expectSuccess({L"stop", L"Demo"});
  EXPECT_EQ(process.wait(kProcessEndWaitMs), WAIT_OBJECT_0);
  ASSERT_TRUE(waitForState(demo, os::SERVICE_STOPPED));
  EXPECT_EQ(sc({L"query", L"Demo"}).exitCode, hostExitCode(ERROR_SERVICE_DOES_NOT_EXIST));
}

// Each malformed command must exit with the low byte of ERROR_INVALID_COMMAND_LINE and print usage
// text that starts with "DESCRIPTION:".
TEST_F(ScTool, MalformedCommandsPrintTheUsage) {
  for (const auto& args : std::vector<std::vector<std::wstring>>{
           {L"create", L"X"},                                        // no binPath=
           {L"create", L"X", L"binPath="},                           // option without a value
           {L"create", L"X", L"binPath=", L"C:\\x.exe", L"start=", L"sometimes"},
           {L"create", L"X", L"binpath=C:\\x.exe"},                  // value not separated
           {L"failure", L"X", L"reset=", L"10"},                     // reset= needs actions=
           {L"failure", L"X", L"reset=", L"10", L"actions=", L"restart"},
           {L"query"},
           {L"frobnicate", L"X"}}) {
    auto result = sc(args);
    EXPECT_EQ(result.exitCode, hostExitCode(os::ERROR_INVALID_COMMAND_LINE)) << text::wideToUtf8(args[0]);
    // rfind starting at position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(result.out.rfind("DESCRIPTION:\n", 0), 0u) << result.out;
  }
  // None of the rejected create commands left a service named X behind.
  os::Service none;
  EXPECT_EQ(os::Service::open(manager_, L"X", os::SERVICE_QUERY_STATUS, none), ERROR_SERVICE_DOES_NOT_EXIST);
}

// '/?' alone, or after a subcommand, exits with 0; the create help mentions its binPath= option.
TEST_F(ScTool, HelpIsASuccess) {
  EXPECT_EQ(sc({L"/?"}).exitCode, 0u);
  auto result = sc({L"create", L"/?"});
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_NE(result.out.find("binPath="), std::string::npos);
}

}  // namespace
