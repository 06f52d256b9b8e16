/*
 * Tests CFileIo::FindProcess and CFileIo::KillProcess on real processes started from the idle
 * helper program. FileIoProcess starts each one through startIdle, keeps its pid, and ends every
 * kept pid in TearDown, so a failing test leaves nothing running. Results are checked against the
 * pids the os layer reports and against the exact trace lines, with a marker line used to show
 * that a call traced nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/file.h"
#include "os/process.h"
#include "service/flash/file_io.h"
#include "service/worker/tracing.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_worker/trace_lines.h"

namespace {

using skerry::test::expectTraceLines;
using skerry::test::TraceCapture;

class FileIoProcess : public testing::Test {
 protected:
  // Starts one idle program of this machine root.
  os::Process startIdle() {
    os::ProcessStartInfo info;
    info.path = os::windowsPath(skerry::test::builtBinary("worker_idle"));
    os::Process process;
    EXPECT_EQ(os::Process::start(info, process), ERROR_SUCCESS);
    // The pid is kept before any check, so TearDown ends the process even when the test stops
    // early.
    started.push_back(process.pid());
    return process;
  }
  void TearDown() override {
    // Every started pid is terminated here, including ones a test has already ended.
    for (std::uint32_t pid : started) os::terminateProcess(pid, 0);
  }

  skerry::test::TempMachineRoot machine;
  std::vector<std::uint32_t> started;
};

TEST_F(FileIoProcess, FindProcessReturnsTheRunningProgramsId) {
  os::Process idle = startIdle();
  TraceCapture capture;
  // The exact executable name gives the idle program's pid, and the hit is traced with that pid.
  EXPECT_EQ(CFileIo::FindProcess(L"worker_idle.exe"), idle.pid());
  expectTraceLines(capture,
                   {"CFileIo::FindProcess : FindProcess: PID: " + std::to_string(idle.pid()) + "\n"});
}

class FindProcessMisses : public FileIoProcess, public testing::WithParamInterface<const wchar_t*> {};

TEST_P(FindProcessMisses, AndYieldsZeroWithoutATrace) {
  startIdle();
  TraceCapture capture;
  EXPECT_EQ(CFileIo::FindProcess(GetParam()), 0u);
  // A line of our own behind it shows that nothing else was traced.
  WriteTraceLine("FileIoProcessTest : marker\n");
  expectTraceLines(capture, {"FileIoProcessTest : marker\n"});
}

// Another case, a name cut short at either end, the empty name and an unknown name all give 0, so
// the name must match exactly, case included.
INSTANTIATE_TEST_SUITE_P(Names, FindProcessMisses,
                         testing::Values(L"Worker_Idle.exe", L"WORKER_IDLE.EXE", L"worker_idle.ex",
                                         L"orker_idle.exe", L"", L"missing.exe"));

TEST_F(FileIoProcess, FindProcessReturnsTheFirstOfSeveralInSnapshotOrder) {
  startIdle();
  startIdle();
  // The first matching entry of os::listProcesses is what FindProcess must return when two copies
  // run.
  std::uint32_t first = 0;
  for (const os::ProcessEntry& entry : os::listProcesses())
    if (entry.exeName == L"worker_idle.exe") {
      first = entry.pid;
      break;
    }
  ASSERT_NE(first, 0u);
  EXPECT_EQ(CFileIo::FindProcess(L"worker_idle.exe"), first);
}

TEST_F(FileIoProcess, KillProcessEndsTheProcessAndTracesTrue) {
  os::Process idle = startIdle();
  TraceCapture capture;
  // The call is traced as a "++ pid" line on entry and a "-- true" line on exit.
  EXPECT_TRUE(CFileIo::KillProcess(idle.pid()));
  const std::string pid = std::to_string(idle.pid());
  expectTraceLines(capture, {"CFileIo::KillProcess : ++ " + pid + "\n", "CFileIo::KillProcess : -- true\n"});
  // Waiting for the exit before FindProcess keeps the process from still being listed.
  EXPECT_EQ(idle.wait(60000), WAIT_OBJECT_0);
  EXPECT_EQ(CFileIo::FindProcess(L"worker_idle.exe"), 0u);
}

TEST_F(FileIoProcess, KillProcessOfNoProcessTracesFalse) {
  os::Process idle = startIdle();
  idle.terminate(0);
  idle.wait(60000);
  TraceCapture capture;
  // Pid 0 and a pid whose process has already ended both fail, and each call still writes its ++
  // and -- false pair.
  EXPECT_FALSE(CFileIo::KillProcess(0));
  EXPECT_FALSE(CFileIo::KillProcess(idle.pid()));
  const std::string pid = std::to_string(idle.pid());
  expectTraceLines(capture, {"CFileIo::KillProcess : ++ 0\n", "CFileIo::KillProcess : -- false\n",
                             "CFileIo::KillProcess : ++ " + pid + "\n",
                             "CFileIo::KillProcess : -- false\n"});
}

}  // namespace
