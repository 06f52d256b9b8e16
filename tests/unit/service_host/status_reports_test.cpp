// Every status report of a start and a stop, in process: SvcInit on its own thread as the
// dispatcher runs it, the stop through the control handler as the SCM delivers it.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "os/service_types.h"
#include "service/host/service_host.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/trace_capture.h"

namespace {

// The sink captures every status the host would send to the SCM; the mutex is needed because
// SvcInit reports from its own thread.
class StatusReports : public ::testing::Test {
 protected:
  StatusReports() {
    SetServiceStatusSink([this](const os::ServiceStatus& status) {
      std::lock_guard<std::mutex> guard(lock_);
      reports_.push_back(status);
    });
  }
  // Clearing the sink keeps later code from writing into this fixture's vector after the fixture
  // is destroyed.
  ~StatusReports() override { SetServiceStatusSink({}); }

  // Returns a copy taken under the lock, so the caller can read it while the service thread may
  // still be reporting.
  std::vector<os::ServiceStatus> reports() {
    std::lock_guard<std::mutex> guard(lock_);
    return reports_;
  }

  skerry::test::TempMachineRoot machine_;
  // Scales the service's waits by 0.01.
  skerry::test::ScaledClock clock_{0.01};
  skerry::test::TraceCapture trace_;
  std::mutex lock_;
  std::vector<os::ServiceStatus> reports_;
};

TEST_F(StatusReports, RunningFirstThenTwoStopPendingThenStopped) {
  std::thread service(SvcInit);
  // The stop is sent only once the start has ended, so exactly four reports follow: running, two
  // stop-pending, then stopped.
  ASSERT_TRUE(trace_.waitFor("SkerrySvcWork::startSkerryServiceWork : --\n"));
  SvcCtrlHandler(os::SERVICE_CONTROL_STOP);
  service.join();

  const std::vector<os::ServiceStatus> all = reports();
  ASSERT_EQ(all.size(), 4u);
  const DWORD states[] = {os::SERVICE_RUNNING, os::SERVICE_STOP_PENDING, os::SERVICE_STOP_PENDING,
                          os::SERVICE_STOPPED};
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(all[i].dwServiceType, os::SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(all[i].dwCurrentState, states[i]);
    EXPECT_EQ(all[i].dwControlsAccepted, 0x81u);
    EXPECT_EQ(all[i].dwWin32ExitCode, 0u);
    EXPECT_EQ(all[i].dwServiceSpecificExitCode, 0u);
    EXPECT_EQ(all[i].dwWaitHint, 0u);
  }
  // Running and stopped carry check point 0; the first stop-pending report starts above 0, and the
  // second adds 1.
  EXPECT_EQ(all[0].dwCheckPoint, 0u);
  EXPECT_GT(all[1].dwCheckPoint, 0u);
  EXPECT_EQ(all[2].dwCheckPoint, all[1].dwCheckPoint + 1);
  EXPECT_EQ(all[3].dwCheckPoint, 0u);
  // The worker's whole stop ran before the stopped report.
  EXPECT_TRUE(trace_.contains("SkerrySvcWork::stopSkerryServiceWork : --\n"));
}

TEST_F(StatusReports, AStopDuringTheStartIsHonouredWhenTheStartReturns) {
  std::thread service(SvcInit);
  // The stop arrives while the library's init parameters load; the start completes first, and the
  // last report is still stopped.
  ASSERT_TRUE(trace_.waitFor("SkerrySvcWork::loadOEMdllInitParameter : ++\n"));
  SvcCtrlHandler(os::SERVICE_CONTROL_STOP);
  service.join();
  const std::vector<os::ServiceStatus> all = reports();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().dwCurrentState, os::SERVICE_STOPPED);
  EXPECT_TRUE(trace_.contains("SkerrySvcWork::stopSkerryServiceWork : --\n"));
}

TEST_F(StatusReports, OtherControlsChangeNothing) {
  // None of these controls, including the custom code 200, leads to a status report.
  for (DWORD control : {os::SERVICE_CONTROL_SHUTDOWN, os::SERVICE_CONTROL_POWEREVENT,
                        os::SERVICE_CONTROL_SESSIONCHANGE, os::SERVICE_CONTROL_PRESHUTDOWN,
                        os::SERVICE_CONTROL_INTERROGATE, DWORD{200}})
    SvcCtrlHandler(control);
  EXPECT_TRUE(reports().empty());
}

TEST_F(StatusReports, WithoutADispatcherTheMainFunctionReportsNothing) {
  wchar_t name[] = L"WWAN Skerry Service";
  wchar_t* argv[] = {name};
  // Without a dispatcher, SvcMain returns without reporting any status.
  SvcMain(1, argv);
  EXPECT_TRUE(reports().empty());
}

TEST(ExitCodes, AreTheLowBitsOfTheWin32CodeAndNeverZeroForAFailure) {
  // Each failure keeps its low 8 bits: 1073 gives 49 and 1062 gives 38; 256 would give 0, so it is
  // reported as 1.
  const std::pair<DWORD, int> cases[] = {{0, 0}, {5, 5}, {1073, 49}, {1060, 36}, {256, 1}, {1062, 38}};
  for (const auto& [code, exit] : cases) EXPECT_EQ(exitCodeOf(code), exit) << code;
}

}  // namespace
