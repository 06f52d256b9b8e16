/*
 * Checks waiting, exit codes and termination on os::Process under a ScaledClock, so documented
 * timeouts pass a hundred times faster than real ones. Handles come from Process::start, from
 * Process::open by pid, or from default construction. The last test checks that a child with no
 * handle left is reaped when it ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/clock.h"
#include "os/process.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/temp_install.h"
#include "tests/unit/os_process/scoped_variable.h"

namespace {

using skerry::test::builtBinary;
using skerry::test::ScaledClock;
using skerry::test::ScopedVariable;
using skerry::test::TempMachineRoot;

// Documented milliseconds that come to about five real seconds at the test's time scale: a
// fail-safe bound for a process that ends at once.
constexpr double kScale = 0.01;
constexpr DWORD kEndsSoonMs = 500000;

os::ProcessStartInfo programInfo(const std::string& name) {
  std::string path = builtBinary(name);
  os::ProcessStartInfo info;
  info.path = std::wstring(path.begin(), path.end());
  return info;
}

// While the sleeper runs, its code reads STILL_ACTIVE, and both a zero wait and a 100 ms wait (1
// real ms at this scale) time out. terminate(42) then becomes its exit code.
TEST(ProcessWait, TimesOutWhileRunningThenTerminateSetsTheExitCode) {
  TempMachineRoot machine;
  ScaledClock clock(kScale);
  os::Process process;
  ASSERT_EQ(os::Process::start(programInfo("SkerryTestSleeperLong23"), process), ERROR_SUCCESS);

  DWORD code = 0;
  EXPECT_EQ(process.exitCode(code), ERROR_SUCCESS);
  EXPECT_EQ(code, os::STILL_ACTIVE);
  EXPECT_EQ(process.wait(0), WAIT_TIMEOUT);
  EXPECT_EQ(process.wait(100), WAIT_TIMEOUT);

  EXPECT_EQ(process.terminate(42), ERROR_SUCCESS);
  ASSERT_EQ(process.wait(kEndsSoonMs), WAIT_OBJECT_0);
  EXPECT_EQ(process.exitCode(code), ERROR_SUCCESS);
  EXPECT_EQ(code, 42u);
  // Like TerminateProcess on a process that already ended.
  EXPECT_EQ(process.terminate(1), ERROR_ACCESS_DENIED);
  // A wait on an ended process returns signalled at once, even with a zero timeout.
  EXPECT_EQ(process.wait(0), WAIT_OBJECT_0);
}

// A default-constructed Process holds no handle, so each call fails.
TEST(ProcessWait, AnEmptyHandleFails) {
  os::Process process;
  DWORD code = 0;
  EXPECT_FALSE(process.valid());
  EXPECT_EQ(process.wait(0), WAIT_FAILED);
  EXPECT_EQ(process.exitCode(code), ERROR_INVALID_HANDLE);
  EXPECT_EQ(process.terminate(0), ERROR_INVALID_HANDLE);
}

// The second handle is opened while the first still holds the child, so the pid cannot yet be
// reaped; both handles then read exit code 9.
TEST(ProcessWait, AHandleOpenedByIdSharesTheChildsExitCode) {
  TempMachineRoot machine;
  ScaledClock clock(kScale);
  ScopedVariable exitCode("SKERRY_TEST_EXIT_CODE", "9");
  os::Process started;
  ASSERT_EQ(os::Process::start(programInfo("echo_args"), started), ERROR_SUCCESS);
  os::Process opened;
  ASSERT_EQ(os::Process::open(started.pid(), opened), ERROR_SUCCESS);
  EXPECT_EQ(opened.pid(), started.pid());
  ASSERT_EQ(opened.wait(kEndsSoonMs), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_EQ(opened.exitCode(code), ERROR_SUCCESS);
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(started.exitCode(code), ERROR_SUCCESS);
  EXPECT_EQ(code, 9u);
}

TEST(ProcessWait, AChildWhoseHandleWasClosedIsReapedWhenItEnds) {
  TempMachineRoot machine;
  ScaledClock clock(kScale);
  std::uint32_t pid = 0;
  {
    os::Process process;
    ASSERT_EQ(os::Process::start(programInfo("SkerryTestSleeperLong23"), process), ERROR_SUCCESS);
    pid = process.pid();
  }
  // The only handle was dropped with the scope above, so the child is ended by pid.
  EXPECT_EQ(os::terminateProcess(pid, 0), ERROR_SUCCESS);
  // An ended child that nobody reaped would stay open-able as a zombie.
  const std::uint64_t giveUp = os::tickCountMs() + kEndsSoonMs;
  os::Process probe;
  // Polls until opening the pid fails, giving up after kEndsSoonMs of tick count; each round drops
  // the probe's handle before sleeping.
  while (os::Process::open(pid, probe) == ERROR_SUCCESS && os::tickCountMs() < giveUp) {
    probe = os::Process();
    os::sleepMs(1);
  }
  EXPECT_EQ(os::Process::open(pid, probe), ERROR_INVALID_PARAMETER);
  // No process of the sleeper's image name may remain.
  EXPECT_TRUE(os::findProcessesByName(L"SkerryTestSleeperLong23.exe").empty());
}

}  // namespace
