// Controls: what reaches the handler, what is refused and with which code, and the
// dispatcher outside the SCM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "os/process.h"
#include "os/service.h"
#include "os/service_dispatcher.h"
#include "tests/support/temp_install.h"
#include "tests/unit/os_service/service_fixture.h"

namespace {

using skerry::test::ServiceFixture;

// Upper bound on waiting for a service process to exit, so a hung process fails the test instead
// of blocking it.
constexpr DWORD kProcessEndWaitMs = 30000;  // fail-safe
// A user-defined control the test service handles. The next constant is one it answers with an
// error.
constexpr DWORD kUserControl = 200;
constexpr DWORD kUnhandledUserControl = 201;  // the test service answers it with an error

// Starts test services through the API and sends them control codes. The service program records
// main, each control it receives, its stop and the dispatcher's result as lines, which recordLines
// returns.
class ServiceControls : public ServiceFixture {
 protected:
  // Options are added to the test service's command line, and the helper returns only once the
  // service reports RUNNING.
  os::Service startRunning(const wchar_t* name, const std::vector<std::wstring>& options = {}) {
    os::Service service = create(name, serviceCommandLine(options));
    EXPECT_EQ(service.start(), ERROR_SUCCESS);
    EXPECT_TRUE(waitForState(service, os::SERVICE_RUNNING));
    return service;
  }

  // The process id comes from the running status, so the process is opened before the stop is
  // sent. Waiting for it to exit afterwards lets the final record lines be written before a test
  // reads them.
  void stop(const os::Service& service) {
    os::ServiceStatusProcess before;
    ASSERT_EQ(service.queryStatusEx(before), ERROR_SUCCESS);
    os::Process process;
    ASSERT_EQ(os::Process::open(before.dwProcessId, process), ERROR_SUCCESS);
    os::ServiceStatus status;
    ASSERT_EQ(service.control(os::SERVICE_CONTROL_STOP, status), ERROR_SUCCESS);
    EXPECT_EQ(process.wait(kProcessEndWaitMs), WAIT_OBJECT_0);
  }
};

TEST_F(ServiceControls, UserControlsAndInterrogateReachTheHandler) {
  os::Service service = startRunning(L"Listener");
  os::ServiceStatus status;
  // The reply status shows the service still running after a control it handled.
  EXPECT_EQ(service.control(kUserControl, status), ERROR_SUCCESS);
  EXPECT_EQ(status.dwCurrentState, os::SERVICE_RUNNING);
  EXPECT_EQ(service.control(os::SERVICE_CONTROL_INTERROGATE, status), ERROR_SUCCESS);
  // The handler's own error comes back to the caller.
  EXPECT_EQ(service.control(kUnhandledUserControl, status), os::ERROR_CALL_NOT_IMPLEMENTED);
  stop(service);
  // Each control is recorded with its number, event type and data in hex. After the stop the
  // program records "stopped" and the dispatcher's return value, 0.
  EXPECT_EQ(recordLines(),
            (std::vector<std::string>{"main argc=1 args=Listener", "control=200 eventType=0 data=",
                                      "control=4 eventType=0 data=", "control=201 eventType=0 data=",
                                      "control=1 eventType=0 data=", "stopped", "dispatcher=0"}));
}

// With --plain-handler the record still shows control 200, with event type 0 and empty data.
TEST_F(ServiceControls, APlainHandlerGetsTheControlCode) {
  os::Service service = startRunning(L"Plain", {L"--plain-handler"});
  os::ServiceStatus status;
  EXPECT_EQ(service.control(kUserControl, status), ERROR_SUCCESS);
  stop(service);
  EXPECT_TRUE(waitForRecordLine("control=200 eventType=0 data="));
}

// One row: the controls the service is started to accept, passed as --accept; the control sent;
// and the code the control call must return.
struct RefusedCase {
  const char* label;
  DWORD accepted;  // what the running service accepts
  DWORD control;
  DWORD expected;
};

class RefusedControl : public ServiceControls, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedControl, KeepsTheServiceRunning) {
  const RefusedCase& c = GetParam();
  os::Service service = startRunning(L"Picky", {L"--accept", std::to_wstring(c.accepted)});
  os::ServiceStatus status;
  EXPECT_EQ(service.control(c.control, status), c.expected);
  // The status is checked only for a control rejected as not accepted; an ERROR_INVALID_PARAMETER
  // reply is not checked.
  if (c.expected != ERROR_INVALID_PARAMETER) {
    // The status comes back with the refusal.
    EXPECT_EQ(status.dwCurrentState, os::SERVICE_RUNNING);
    EXPECT_EQ(status.dwControlsAccepted, c.accepted);
  }
  EXPECT_TRUE(waitForState(service, os::SERVICE_RUNNING));
  // Nothing reached the handler.
  EXPECT_EQ(recordLines().size(), 1u);
  // A service that does not accept stop is not sent one.
  if (c.accepted & os::SERVICE_ACCEPT_STOP) {
    stop(service);
  }
}

// The ERROR_INVALID_SERVICE_CONTROL rows are valid controls the service did not accept. The
// ERROR_INVALID_PARAMETER rows are codes this call refuses whatever the service accepts, including
// 0x7F and 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedControl,
    ::testing::Values(
        RefusedCase{"StopNotAccepted", 0, os::SERVICE_CONTROL_STOP, ERROR_INVALID_SERVICE_CONTROL},
        RefusedCase{"PauseNotAccepted", 0x5, os::SERVICE_CONTROL_PAUSE, ERROR_INVALID_SERVICE_CONTROL},
        RefusedCase{"ParamChangeNotAccepted", 0x5, os::SERVICE_CONTROL_PARAMCHANGE,
                    ERROR_INVALID_SERVICE_CONTROL},
        // Only the system sends these; ControlService refuses them outright.
        RefusedCase{"Shutdown", 0x5, os::SERVICE_CONTROL_SHUTDOWN, ERROR_INVALID_PARAMETER},
        RefusedCase{"SessionChange", 0x85, os::SERVICE_CONTROL_SESSIONCHANGE, ERROR_INVALID_PARAMETER},
        RefusedCase{"PowerEvent", 0x45, os::SERVICE_CONTROL_POWEREVENT, ERROR_INVALID_PARAMETER},
        RefusedCase{"Preshutdown", 0x105, os::SERVICE_CONTROL_PRESHUTDOWN, ERROR_INVALID_PARAMETER},
        RefusedCase{"Undefined", 0x5, 0x7F, ERROR_INVALID_PARAMETER},
        RefusedCase{"BeyondUserRange", 0x5, 256, ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ServiceControls, TheSystemsControlsReachAServiceThatAcceptsThem) {
  // Accepts stop and all four system controls, so each one can be delivered through
  // sendSystemControl.
  const DWORD accepted = os::SERVICE_ACCEPT_STOP | os::SERVICE_ACCEPT_SHUTDOWN |
                         os::SERVICE_ACCEPT_SESSIONCHANGE | os::SERVICE_ACCEPT_POWEREVENT |
                         os::SERVICE_ACCEPT_PRESHUTDOWN;
  os::Service service = startRunning(L"Attentive", {L"--accept", std::to_wstring(accepted)});
  os::ServiceStatus status;
  // WTSSESSION_NOTIFICATION: cbSize 8, session 2; event WTS_SESSION_LOGON (5).
  const std::vector<std::uint8_t> session = {8, 0, 0, 0, 2, 0, 0, 0};
  // The session bytes reach the handler unchanged and are recorded in hex as 0800000002000000.
  EXPECT_EQ(service.sendSystemControl(os::SERVICE_CONTROL_SESSIONCHANGE, 5, session, status), ERROR_SUCCESS);
  EXPECT_EQ(service.sendSystemControl(os::SERVICE_CONTROL_POWEREVENT, 10, {}, status), ERROR_SUCCESS);
  EXPECT_EQ(service.sendSystemControl(os::SERVICE_CONTROL_PRESHUTDOWN, 0, {}, status), ERROR_SUCCESS);
  EXPECT_EQ(service.sendSystemControl(os::SERVICE_CONTROL_SHUTDOWN, 0, {}, status), ERROR_SUCCESS);
  // What the system does not send through this path.
  EXPECT_EQ(service.sendSystemControl(os::SERVICE_CONTROL_STOP, 0, {}, status), ERROR_INVALID_PARAMETER);
  stop(service);
  // Controls are recorded in the order they were sent, each under its own number, followed by the
  // stop.
  EXPECT_EQ(recordLines(),
            (std::vector<std::string>{"main argc=1 args=Attentive",
                                      "control=14 eventType=5 data=0800000002000000",
                                      "control=13 eventType=10 data=", "control=15 eventType=0 data=",
                                      "control=5 eventType=0 data=", "control=1 eventType=0 data=",
                                      "stopped", "dispatcher=0"}));
}

// Deaf is started without --accept, and the refused session change adds nothing to the four lines
// of a plain start and stop.
TEST_F(ServiceControls, ASystemControlTheServiceDoesNotAcceptIsNotDelivered) {
  os::Service service = startRunning(L"Deaf");
  os::ServiceStatus status;
  EXPECT_EQ(service.sendSystemControl(os::SERVICE_CONTROL_SESSIONCHANGE, 5, {}, status),
            ERROR_INVALID_SERVICE_CONTROL);
  stop(service);
  EXPECT_EQ(recordLines().size(), 4u);  // main, stop, stopped, dispatcher
}

// A service that has never run, or has already stopped, rejects every control with
// ERROR_SERVICE_NOT_ACTIVE, and the reply still carries its STOPPED state.
TEST_F(ServiceControls, AStoppedServiceTakesNoControl) {
  os::Service never = create(L"Idle", serviceCommandLine());
  os::ServiceStatus status;
  EXPECT_EQ(never.control(os::SERVICE_CONTROL_STOP, status), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(status.dwCurrentState, os::SERVICE_STOPPED);
  EXPECT_EQ(never.control(kUserControl, status), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(never.sendSystemControl(os::SERVICE_CONTROL_SHUTDOWN, 0, {}, status), ERROR_SERVICE_NOT_ACTIVE);

  ASSERT_EQ(never.start(), ERROR_SUCCESS);
  ASSERT_TRUE(waitForState(never, os::SERVICE_RUNNING));
  stop(never);
  ASSERT_TRUE(waitForState(never, os::SERVICE_STOPPED));
  EXPECT_EQ(never.control(os::SERVICE_CONTROL_STOP, status), ERROR_SERVICE_NOT_ACTIVE);
}

// Top depends on Base, and Base cannot be stopped while Top runs. The refused stop leaves Base
// running.
TEST_F(ServiceControls, AStopWhileADependentRunsIsRefused) {
  create(L"Base", serviceCommandLine());
  os::Service top = create(L"Top", serviceCommandLine(), {L"Base"});
  // Starting the dependent starts what it depends on first.
  ASSERT_EQ(top.start(), ERROR_SUCCESS);
  os::Service base = open(L"Base");
  ASSERT_TRUE(waitForState(base, os::SERVICE_RUNNING));
  ASSERT_TRUE(waitForState(top, os::SERVICE_RUNNING));

  os::ServiceStatus status;
  EXPECT_EQ(base.control(os::SERVICE_CONTROL_STOP, status), os::ERROR_DEPENDENT_SERVICES_RUNNING);
  EXPECT_EQ(status.dwCurrentState, os::SERVICE_RUNNING);
  DWORD needed = 0, returned = 0;
  // A size query only: ERROR_MORE_DATA means at least one active dependent exists.
  EXPECT_EQ(base.enumDependents(os::SERVICE_ACTIVE, nullptr, 0, needed, returned), ERROR_MORE_DATA);
  stop(top);
  ASSERT_TRUE(waitForState(top, os::SERVICE_STOPPED));
  // With no active dependent left, the empty call succeeds and Base can be stopped.
  EXPECT_EQ(base.enumDependents(os::SERVICE_ACTIVE, nullptr, 0, needed, returned), ERROR_SUCCESS);
  stop(base);
}

// The calls run in the test process itself, which no service controller started. A table with an
// entry fails to connect, and an empty table is rejected as invalid data.
TEST(ServiceDispatcher, OutsideTheScmItCannotConnect) {
  skerry::test::TempMachineRoot machine;
  static const wchar_t kName[] = L"Console";
  const os::ServiceTableEntry table[] = {{kName, [](DWORD, wchar_t**) {}}, {nullptr, nullptr}};
  EXPECT_EQ(os::startServiceCtrlDispatcher(table), os::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  const os::ServiceTableEntry empty[] = {{nullptr, nullptr}};
  EXPECT_EQ(os::startServiceCtrlDispatcher(empty), ERROR_INVALID_DATA);

  os::ServiceStatusHandle handle;
  // Both ways of registering a handler fail outside a service program, and the handle stays empty.
  EXPECT_EQ(os::registerServiceCtrlHandlerEx(kName, [](DWORD, DWORD, void*, void*) -> DWORD { return 0; },
                                             nullptr, handle),
            os::ERROR_SERVICE_NOT_IN_EXE);
  EXPECT_FALSE(handle);
  EXPECT_EQ(os::registerServiceCtrlHandler(kName, [](DWORD) {}, handle), os::ERROR_SERVICE_NOT_IN_EXE);
  os::ServiceStatus status;
  status.dwCurrentState = os::SERVICE_RUNNING;
  // A made-up handle value is refused.
  EXPECT_EQ(os::setServiceStatus(os::ServiceStatusHandle{1}, status), ERROR_INVALID_HANDLE);
}

// One row: extra variables for the test service program when it is started as a plain process.
struct ConsoleCase {
  const char* label;
  std::vector<std::string> environment;  // added to the program's environment
};

class ServiceProgramFromAConsole : public ::testing::TestWithParam<ConsoleCase> {};

// Starts the test service program directly, with a minimal PATH plus the row's variables. Whatever
// those variables hold, the dispatcher fails with 1063 and the program records it.
TEST_P(ServiceProgramFromAConsole, GetsTheConnectFailure) {
  skerry::test::TempMachineRoot machine;
  const std::string record = machine.hostPath("record.txt");
  os::ProcessStartInfo info;
  info.path = text::utf8ToWide(skerry::test::builtBinary("skerry_test_service"));
  info.arguments = {L"--record", text::utf8ToWide(record)};
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  environment.insert(environment.end(), GetParam().environment.begin(), GetParam().environment.end());
  info.environment = environment;
  os::Process process;
  ASSERT_EQ(os::Process::start(info, process), ERROR_SUCCESS);
  ASSERT_EQ(process.wait(kProcessEndWaitMs), WAIT_OBJECT_0);
  // The record holds only the dispatcher line, so main never ran.
  EXPECT_EQ(skerry::test::readTextFile(record), "dispatcher=1063\n");
}

// The rows are no service variables, well-formed ones for a start that is over, and malformed
// ones; each must end in the same connect failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceProgramFromAConsole,
    ::testing::Values(
        ConsoleCase{"NoServiceEnvironment", {}},
        // A child of a service inherits its variables; the start they name is long over.
        ConsoleCase{"StaleStart",
                    {"SKERRY_SCM_SERVICE_ID=00000000000000aa", "SKERRY_SCM_RUN_ID=00000000000000bb"}},
        ConsoleCase{"Garbage", {"SKERRY_SCM_SERVICE_ID=zz", "SKERRY_SCM_RUN_ID="}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
