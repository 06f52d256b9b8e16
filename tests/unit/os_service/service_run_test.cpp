// A service's life with a real process: start, running with its pid, stop through the
// handler, the process ending, a process that dies, deletion while running.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/process.h"
#include "os/registry.h"
#include "os/service.h"
#include "tests/unit/os_service/service_fixture.h"

namespace {

using skerry::test::ServiceFixture;

// Bounds each wait for a service process to exit.
constexpr DWORD kProcessEndWaitMs = 30000;  // fail-safe

class ServiceRun : public ServiceFixture {
 protected:
  // Waits for RUNNING before reading the pid. A failed wait is only recorded, so the returned pid
  // may then be 0.
  DWORD runningPid(const os::Service& service) {
    EXPECT_TRUE(waitForState(service, os::SERVICE_RUNNING));
    os::ServiceStatusProcess status;
    EXPECT_EQ(service.queryStatusEx(status), ERROR_SUCCESS);
    return status.dwProcessId;
  }

  // Stops through the handler and waits for the process to end.
  void stopAndWait(const os::Service& service, DWORD pid) {
    // The process is opened before the stop is sent, so a handle exists to wait on even once the
    // process has exited.
    os::Process process;
    ASSERT_EQ(os::Process::open(pid, process), ERROR_SUCCESS);
    os::ServiceStatus status;
    ASSERT_EQ(service.control(os::SERVICE_CONTROL_STOP, status), ERROR_SUCCESS);
    // The handler reported STOP_PENDING before it returned; the main function may already
    // have reported STOPPED.
    EXPECT_TRUE(status.dwCurrentState == os::SERVICE_STOP_PENDING ||
                status.dwCurrentState == os::SERVICE_STOPPED)
        << status.dwCurrentState;
    // The process must exit on its own after the stop; nothing here terminates it.
    EXPECT_EQ(process.wait(kProcessEndWaitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(waitForState(service, os::SERVICE_STOPPED));
  }
};

// Follows one service through start, running and stop, checking status fields and the record file
// at each stage.
TEST_F(ServiceRun, StartRunsAProcessThatStopEnds) {
  os::Service service = create(L"Runner", serviceCommandLine());
  // The service name is passed ahead of these two arguments, so the main function sees three. The
  // record shows them joined by '|', with the space in "second arg" kept.
  ASSERT_EQ(service.start({L"first", L"second arg"}), ERROR_SUCCESS);

  // StartService returns once the process has connected: its pid is known at once.
  os::ServiceStatusProcess status;
  ASSERT_EQ(service.queryStatusEx(status), ERROR_SUCCESS);
  EXPECT_NE(status.dwProcessId, 0u);
  EXPECT_TRUE(status.dwCurrentState == os::SERVICE_START_PENDING ||
              status.dwCurrentState == os::SERVICE_RUNNING);

  const DWORD pid = runningPid(service);
  // The pid seen right after start must be the same one the running service reports.
  EXPECT_EQ(pid, status.dwProcessId);
  ASSERT_EQ(service.queryStatusEx(status), ERROR_SUCCESS);
  // While running, the service accepts exactly stop and shutdown, with no error and no pending
  // checkpoint.
  EXPECT_EQ(status.dwControlsAccepted, os::SERVICE_ACCEPT_STOP | os::SERVICE_ACCEPT_SHUTDOWN);
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  EXPECT_EQ(status.dwCheckPoint, 0u);

  // A real process of this machine root runs the program.
  auto processes = os::listProcesses();
  auto found = std::find_if(processes.begin(), processes.end(),
                            [&](const os::ProcessEntry& entry) { return entry.pid == pid; });
  ASSERT_NE(found, processes.end());
  EXPECT_EQ(found->exeName, L"skerry_test_service.exe");
  EXPECT_TRUE(waitForRecordLine("main argc=3 args=Runner|first|second arg"));

  stopAndWait(service, pid);
  ASSERT_EQ(service.queryStatusEx(status), ERROR_SUCCESS);
  // Once stopped, the pid and the accepted controls are cleared, and the exit code stays 0.
  EXPECT_EQ(status.dwProcessId, 0u);
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  EXPECT_EQ(status.dwControlsAccepted, 0u);
  // The record holds exactly these four lines in this order; the stop control appears as code 1
  // with no event data.
  EXPECT_EQ(recordLines(), (std::vector<std::string>{"main argc=3 args=Runner|first|second arg",
                                                     "control=1 eventType=0 data=", "stopped",
                                                     "dispatcher=0"}));
}

TEST_F(ServiceRun, WithoutArgumentsTheMainFunctionGetsOnlyTheName) {
  os::Service service = create(L"Bare", serviceCommandLine());
  ASSERT_EQ(service.start(), ERROR_SUCCESS);
  // With no start arguments, argc is 1 and the only argument is the service name.
  EXPECT_TRUE(waitForRecordLine("main argc=1 args=Bare"));
  stopAndWait(service, runningPid(service));
}

TEST_F(ServiceRun, ASecondStartIsRefusedWhileItRuns) {
  os::Service service = create(L"Once", serviceCommandLine());
  ASSERT_EQ(service.start(), ERROR_SUCCESS);
  // Refused even straight after the first start, while the service may still be START_PENDING.
  EXPECT_EQ(service.start(), ERROR_SERVICE_ALREADY_RUNNING);
  const DWORD pid = runningPid(service);
  // A second handle opened under a different case reaches the same running service and is refused
  // too.
  EXPECT_EQ(open(L"ONCE").start(), ERROR_SERVICE_ALREADY_RUNNING);
  stopAndWait(service, pid);
}

TEST_F(ServiceRun, TheFinalReportsExitCodeIsShown) {
  // The test service gets an exit code on its command line; after the stop it must appear as
  // dwWin32ExitCode.
  os::Service service = create(L"Coded", serviceCommandLine({L"--exit-code", L"1066"}));
  ASSERT_EQ(service.start(), ERROR_SUCCESS);
  stopAndWait(service, runningPid(service));
  os::ServiceStatus status;
  ASSERT_EQ(service.queryStatus(status), ERROR_SUCCESS);
  EXPECT_EQ(status.dwWin32ExitCode, 1066u);
}

TEST_F(ServiceRun, AStoppedServiceStartsAgainInANewProcess) {
  os::Service service = create(L"Again", serviceCommandLine());
  ASSERT_EQ(service.start(), ERROR_SUCCESS);
  const DWORD first = runningPid(service);
  stopAndWait(service, first);
  // The same handle starts the service again after a full stop. The second pid is only checked to
  // be nonzero, not compared with the first.
  ASSERT_EQ(service.start(), ERROR_SUCCESS);
  const DWORD second = runningPid(service);
  EXPECT_NE(second, 0u);
  stopAndWait(service, second);
}

TEST_F(ServiceRun, AProcessThatDiesIsSeenStopped) {
  os::Service service = create(L"Fragile", serviceCommandLine());
  ASSERT_EQ(service.start(), ERROR_SUCCESS);
  const DWORD pid = runningPid(service);
  os::Process process;
  ASSERT_EQ(os::Process::open(pid, process), ERROR_SUCCESS);
  // Killed with exit code 9 from outside, without the service reporting STOPPED itself.
  ASSERT_EQ(process.terminate(9), ERROR_SUCCESS);
  ASSERT_EQ(process.wait(kProcessEndWaitMs), WAIT_OBJECT_0);

  os::ServiceStatusProcess status;
  ASSERT_TRUE(waitForState(service, os::SERVICE_STOPPED));
  ASSERT_EQ(service.queryStatusEx(status), ERROR_SUCCESS);
  // The status shows ERROR_PROCESS_ABORTED, not the process's own exit code 9.
  EXPECT_EQ(status.dwWin32ExitCode, os::ERROR_PROCESS_ABORTED);
  EXPECT_EQ(status.dwProcessId, 0u);
  os::ServiceStatus controlled;
  // With no process behind it, a stop control is refused as not active.
  EXPECT_EQ(service.control(os::SERVICE_CONTROL_STOP, controlled), ERROR_SERVICE_NOT_ACTIVE);
  // Failure actions are stored but not carried out: nobody restarts it.
  ASSERT_EQ(service.start(), ERROR_SUCCESS);
  stopAndWait(service, runningPid(service));
}

TEST_F(ServiceRun, DeletingARunningServiceMarksItUntilItStops) {
  os::Service service = create(L"Doomed", serviceCommandLine());
  ASSERT_EQ(service.start(), ERROR_SUCCESS);
  const DWORD pid = runningPid(service);
  // Deleting succeeds while the process runs; the service stays until it stops.
  ASSERT_EQ(service.remove(), ERROR_SUCCESS);

  // Marked: still there and running, but neither deleted twice, started nor created anew.
  os::Service marked = open(L"doomed");
  EXPECT_EQ(marked.remove(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(marked.start(), ERROR_SERVICE_MARKED_FOR_DELETE);
  os::ServiceConfig config;
  config.serviceName = L"Doomed";
  config.binaryPathName = serviceCommandLine();
  os::Service twin;
  // Creating a new service under the marked name is refused, not treated as an existing one.
  EXPECT_EQ(os::Service::create(manager_, config, os::SERVICE_ALL_ACCESS, twin),
            ERROR_SERVICE_MARKED_FOR_DELETE);
  os::ServiceStatus status;
  ASSERT_EQ(marked.queryStatus(status), ERROR_SUCCESS);
  EXPECT_EQ(status.dwCurrentState, os::SERVICE_RUNNING);

  os::RegistryKey key;
  const std::wstring keyPath = L"SYSTEM\\CurrentControlSet\\Services\\Doomed";
  // The service's registry key also survives until the stop.
  EXPECT_EQ(os::RegistryKey::open(os::RegRoot::LocalMachine, keyPath, os::KEY_READ, key), ERROR_SUCCESS);
  key.close();

  // Stopping completes the deletion: the service, its key and the block on its name all go.
  stopAndWait(service, pid);
  os::Service gone;
  EXPECT_EQ(os::Service::open(manager_, L"Doomed", os::SERVICE_ALL_ACCESS, gone),
            ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(os::RegistryKey::open(os::RegRoot::LocalMachine, keyPath, os::KEY_READ, key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(os::Service::create(manager_, config, os::SERVICE_ALL_ACCESS, twin), ERROR_SUCCESS);
}

}  // namespace
