/*
 * Tests CFileIo::GetServiceState and CFileIo::GetWwanSvcState against services registered in a
 * temporary machine root. A service made by createStoppedService is never started, so it reads as
 * stopped. A service that cannot be opened leaves the caller's state unchanged and is traced with
 * the OpenService code; for WwanSvc that case is reported as running.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/file.h"
#include "os/service.h"
#include "service/flash/file_io.h"
#include "service/worker/tracing.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_worker/trace_lines.h"

namespace {

using skerry::test::expectTraceLines;
using skerry::test::TraceCapture;

// The service runs the idle helper program but is only created, never started.
void createStoppedService(const std::wstring& name) {
  os::ServiceManager manager;
  ASSERT_EQ(os::ServiceManager::open(os::SC_MANAGER_ALL_ACCESS, manager), ERROR_SUCCESS);
  os::ServiceConfig config;
  config.serviceName = name;
  config.binaryPathName = os::windowsPath(skerry::test::builtBinary("worker_idle"));
  os::Service service;
  ASSERT_EQ(os::Service::create(manager, config, os::SERVICE_ALL_ACCESS, service), ERROR_SUCCESS);
}

TEST(FileIoService, StateOfAnExistingService) {
  skerry::test::TempMachineRoot machine;
  createStoppedService(L"WwanSvc");
  TraceCapture capture;
  DWORD state = 0;
  EXPECT_TRUE(CFileIo::GetServiceState(L"WwanSvc", state));
  EXPECT_EQ(state, os::SERVICE_STOPPED);
  EXPECT_EQ(CFileIo::GetWwanSvcState(), os::SERVICE_STOPPED);
  // Service names compare without regard to case, as on Windows.
  state = 0;
  // A lower-case name finds the same service.
  EXPECT_TRUE(CFileIo::GetServiceState(L"wwansvc", state));
  EXPECT_EQ(state, os::SERVICE_STOPPED);
  // The marker must be the only line, so successful queries trace nothing.
  WriteTraceLine("FileIoServiceTest : marker\n");
  expectTraceLines(capture, {"FileIoServiceTest : marker\n"});
}

TEST(FileIoService, AMissingServiceLeavesTheStateAndIsTraced) {
  skerry::test::TempMachineRoot machine;
  TraceCapture capture;
  DWORD state = 77;
  // The call returns false and leaves state at 77, so a caller's earlier value survives a failure.
  EXPECT_FALSE(CFileIo::GetServiceState(L"NoSuchService", state));
  EXPECT_EQ(state, 77u);
  expectTraceLines(capture, {"CFileIo::GetServiceState : --, OpenService Fail(1060)\n"});
}

TEST(FileIoService, WwanSvcCountsAsRunningWhenItCannotBeQueried) {
  skerry::test::TempMachineRoot machine;
  TraceCapture capture;
  // A WwanSvc that cannot be opened reads as running, not as an error.
  EXPECT_EQ(CFileIo::GetWwanSvcState(), os::SERVICE_RUNNING);
  expectTraceLines(capture, {"CFileIo::GetServiceState : --, OpenService Fail(1060)\n"});
}

}  // namespace
