// Removal of the predecessor service at the worker's start: a running one with a running
// dependent, a stopped one, none, and one stuck in stop-pending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "os/clock.h"
#include "os/process.h"
#include "os/service.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/temp_install.h"
#include "tests/support/trace_capture.h"
#include "tests/support/trace_sequence.h"

namespace {

using skerry::test::builtBinary;
using skerry::test::expectTraceSequence;

// Name of the predecessor service that DeleteTarnService stops and removes; creating a service
// under this name is what turns its traces from open failures into stop and delete lines.
constexpr wchar_t kPredecessor[] = L"Vexel WWAN Skerry Service";
// A second service whose only dependency is kPredecessor, so stopping the predecessor has to deal
// with a running dependent as well.
constexpr wchar_t kDependent[] = L"Vexel Helper";

// Each test gets a temporary machine root, a clock at one hundredth of real time, a trace capture
// and a service-manager handle with full access.
class PredecessorRemoval : public ::testing::Test {
 protected:
  // A failed open is recorded as a failure but the test still runs, with manager_ unusable for the
  // later calls.
  PredecessorRemoval() { EXPECT_EQ(os::ServiceManager::open(os::SC_MANAGER_ALL_ACCESS, manager_), ERROR_SUCCESS); }
  ~PredecessorRemoval() override {
    // Ends each process recorded by track with exit code 1, so a service still running when a test
    // fails does not outlive the test.
    for (DWORD pid : pids_) os::terminateProcess(pid, 1);
  }

  // The binary path is the built test program in quotes, so a path containing spaces stays one
  // program path. The handle is returned even when the create failed; the EXPECT records the
  // failure.
  os::Service create(const std::wstring& name, const std::string& program,
                     const std::vector<std::wstring>& dependencies = {}) {
    os::ServiceConfig config;
    config.serviceName = name;
    config.binaryPathName = L"\"" + text::utf8ToWide(builtBinary(program)) + L"\"";
    config.dependencies = dependencies;
    os::Service service;
    EXPECT_EQ(os::Service::create(manager_, config, os::SERVICE_ALL_ACCESS, service), ERROR_SUCCESS);
    return service;
  }

  // Remembers the process so that the test ends it whatever happens.
  void track(const os::Service& service) {
    // A failed query or a process id of 0 (a service with no process) records nothing.
    os::ServiceStatusProcess status;
    if (service.queryStatusEx(status) == ERROR_SUCCESS && status.dwProcessId != 0)
      pids_.push_back(status.dwProcessId);
  }

  // Returns 0 when the service cannot be opened; the queryStatus result is not checked.
  DWORD stateOf(const std::wstring& name) {
    os::Service service;
    if (os::Service::open(manager_, name, os::SERVICE_QUERY_STATUS, service) != ERROR_SUCCESS) return 0;
    os::ServiceStatus status;
    service.queryStatus(status);
    return status.dwCurrentState;
  }

  // A started service reports RUNNING a moment after its start returned.
  bool waitRunning(const std::wstring& name) {
    // 1000 polls of 10 ms is 10 s documented, which the fixture's 0.01 scale turns into about 100
    // ms of real sleeping.
    for (int poll = 0; poll < 1000; ++poll) {
      if (stateOf(name) == os::SERVICE_RUNNING) return true;
      os::sleepMs(10);  // documented, scaled
    }
    return false;
  }

  bool exists(const std::wstring& name) {
    os::Service service;
    return os::Service::open(manager_, name, os::SERVICE_QUERY_STATUS, service) == ERROR_SUCCESS;
  }

  skerry::test::TempMachineRoot machine_;
  skerry::test::ScaledClock clock_{0.01};
  skerry::test::TraceCapture trace_;
  os::ServiceManager manager_;
  std::vector<DWORD> pids_;
};

// With no predecessor installed, the stop and the delete each report only their failed open and do
// nothing more.
TEST_F(PredecessorRemoval, NoneTracesTwoOpenFailuresOnly) {
  SkerrySvcWork::DeleteTarnService();
  expectTraceSequence(trace_, {"SkerrySvcWork::StopTarnService : OpenService failed (1060)\n",
                               "SkerrySvcWork::DeleteTarnService : OpenService failed (1060)\n"});
  // The count rules out any further line, such as a stop or delete attempt after the failed open.
  EXPECT_EQ(trace_.lines().size(), 2u);
}

TEST_F(PredecessorRemoval, AStoppedOneIsDeleted) {
  create(kPredecessor, "skerry_test_service");
  SkerrySvcWork::DeleteTarnService();
  expectTraceSequence(trace_, {"SkerrySvcWork::StopTarnService : Service is already stopped.\n",
                               "SkerrySvcWork::DeleteTarnService : Service deleted successfully\n"});
  EXPECT_FALSE(exists(kPredecessor));
}

TEST_F(PredecessorRemoval, ARunningOneIsStoppedWithItsDependentAndDeleted) {
  create(kPredecessor, "skerry_test_service");
  const os::Service dependent = create(kDependent, "skerry_test_service", {kPredecessor});
  ASSERT_EQ(dependent.start(), ERROR_SUCCESS);  // starts the predecessor first
  track(dependent);
  ASSERT_TRUE(waitRunning(kPredecessor));
  ASSERT_TRUE(waitRunning(kDependent));
  // Both services are confirmed RUNNING first, so the removal really meets a running predecessor
  // with a running dependent.
  SkerrySvcWork::DeleteTarnService();
  expectTraceSequence(trace_, {"SkerrySvcWork::StopTarnService : Service stopped successfully\n",
                               "SkerrySvcWork::DeleteTarnService : Service deleted successfully\n"});
  EXPECT_EQ(stateOf(kDependent), os::SERVICE_STOPPED);
  EXPECT_FALSE(exists(kPredecessor));
}

TEST_F(PredecessorRemoval, OneStuckInStopPendingTimesOutAndIsStillDeleted) {
  const os::Service stuck = create(kPredecessor, "stop_pending_service");
  ASSERT_EQ(stuck.start(), ERROR_SUCCESS);
  track(stuck);
  ASSERT_TRUE(waitRunning(kPredecessor));
  os::ServiceStatus status;
  // The test sends the stop itself, so DeleteTarnService starts against a service that is already
  // stop-pending.
  ASSERT_EQ(stuck.control(os::SERVICE_CONTROL_STOP, status), ERROR_SUCCESS);
  ASSERT_EQ(status.dwCurrentState, os::SERVICE_STOP_PENDING);
  SkerrySvcWork::DeleteTarnService();
  // The stop waits, gives up with the timeout line, and the delete goes ahead anyway.
  expectTraceSequence(trace_, {"SkerrySvcWork::StopTarnService : Service stop pending...\n",
                               "SkerrySvcWork::StopTarnService : Service stop timed out.\n",
                               "SkerrySvcWork::DeleteTarnService : Service deleted successfully\n"});
  // Marked for deletion: it leaves the table once its process is gone.
  os::ServiceConfig config;
  // A second create under the same name with the same program tells whether the old entry is still
  // in the table.
  config.serviceName = kPredecessor;
  config.binaryPathName = L"\"" + text::utf8ToWide(builtBinary("skerry_test_service")) + L"\"";
  os::Service again;
  // This result shows that the delete was accepted while the stuck process still runs; the pid
  // that track recorded lets the destructor end that process.
  EXPECT_EQ(os::Service::create(manager_, config, os::SERVICE_ALL_ACCESS, again), ERROR_SERVICE_MARKED_FOR_DELETE);
}

}  // namespace
