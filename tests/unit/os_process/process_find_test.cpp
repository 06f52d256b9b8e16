/*
 * Checks how processes are found by executable name and kept within the current machine root. A
 * program started from an install is listed as name plus ".exe" and found with or without that
 * suffix, matched exactly. Other case, truncation or extension forms find nothing. A process
 * started with another SKERRY_MACHINE_ROOT is invisible and can be neither opened nor terminated,
 * invalid ids are refused, and the test process itself is listed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "os/process.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/temp_install.h"

namespace {

using skerry::test::builtBinary;
using skerry::test::ScaledClock;
using skerry::test::TempInstall;
using skerry::test::TempMachineRoot;

constexpr double kScale = 0.01;
constexpr DWORD kEndsSoonMs = 500000;  // about five real seconds at kScale
// 23 characters: longer than the 15 a kernel keeps as a process's "comm".
const std::string kLongName = "SkerryTestSleeperLong23";
const std::wstring kLongNameWide(kLongName.begin(), kLongName.end());

// True only when one entry matches both pid and name.
bool listed(std::uint32_t pid, const std::wstring& exeName) {
  auto entries = os::listProcesses();
  return std::any_of(entries.begin(), entries.end(), [&](const os::ProcessEntry& entry) {
    return entry.pid == pid && entry.exeName == exeName;
  });
}

// The terminate result is not checked; the wait confirms that the process ended.
void endProcess(os::Process& process) {
  process.terminate(0);
  EXPECT_EQ(process.wait(kEndsSoonMs), WAIT_OBJECT_0);
}

TEST(ProcessFind, ALongNameIsFoundByItsWindowsNameExactlyAsWritten) {
  TempMachineRoot machine;
  ScaledClock clock(kScale);
  TempInstall install(machine, {kLongName});
  os::ProcessStartInfo info;
  // The path has no ".exe", yet the listing below shows the name with it.
  info.path = install.programDir() + L"\\" + kLongNameWide;
  os::Process process;
  ASSERT_EQ(os::Process::start(info, process), ERROR_SUCCESS);
  const std::vector<std::uint32_t> justThis{process.pid()};

  EXPECT_EQ(os::findProcessesByName(kLongNameWide + L".exe"), justThis);
  EXPECT_EQ(os::findProcessesByName(kLongNameWide), justThis);
  EXPECT_TRUE(listed(process.pid(), kLongNameWide + L".exe"));

  // Matching is exact and case sensitive: case variants, the 15-character kernel name, a short or
  // doubled extension and the empty name all find nothing.
  const std::wstring notIt[] = {
      L"skerrytestsleeperlong23.exe", L"SKERRYTESTSLEEPERLONG23.EXE", kLongNameWide + L".EXE",
      kLongNameWide.substr(0, 15), kLongNameWide + L".ex", kLongNameWide + L".exe.exe", L"",
  };
  for (const auto& name : notIt)
    EXPECT_TRUE(os::findProcessesByName(name).empty()) << std::string(name.begin(), name.end());

  // The code given to terminateProcess becomes the exit code that the process reports.
  EXPECT_EQ(os::terminateProcess(process.pid(), 0), ERROR_SUCCESS);
  ASSERT_EQ(process.wait(kEndsSoonMs), WAIT_OBJECT_0);
  DWORD code = 1;
  EXPECT_EQ(process.exitCode(code), ERROR_SUCCESS);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(os::findProcessesByName(kLongNameWide + L".exe").empty());
}

TEST(ProcessFind, AProcessOfAnotherMachineRootIsNeitherFoundNorTerminated) {
  TempMachineRoot machine;
  ScaledClock clock(kScale);
  const std::string otherRoot = machine.hostPath("another-machine");
  std::filesystem::create_directories(otherRoot);
  const std::string program = builtBinary(kLongName);

  os::ProcessStartInfo foreignInfo;
  foreignInfo.path = std::wstring(program.begin(), program.end());
  // This block holds only SKERRY_MACHINE_ROOT, which puts the helper under the other root.
  foreignInfo.environment = std::vector<std::string>{"SKERRY_MACHINE_ROOT=" + otherRoot};
  os::Process foreign;
  ASSERT_EQ(os::Process::start(foreignInfo, foreign), ERROR_SUCCESS);

  os::ProcessStartInfo ownInfo;
  ownInfo.path = foreignInfo.path;
  os::Process own;
  ASSERT_EQ(os::Process::start(ownInfo, own), ERROR_SUCCESS);

  EXPECT_EQ(os::findProcessesByName(kLongNameWide + L".exe"), std::vector<std::uint32_t>{own.pid()});
  EXPECT_FALSE(listed(foreign.pid(), kLongNameWide + L".exe"));
  EXPECT_TRUE(listed(own.pid(), kLongNameWide + L".exe"));
  // Both calls refuse the foreign pid with ERROR_INVALID_PARAMETER, and wait(0) timing out shows
  // it is still running.
  EXPECT_EQ(os::terminateProcess(foreign.pid(), 0), ERROR_INVALID_PARAMETER);
  os::Process opened;
  EXPECT_EQ(os::Process::open(foreign.pid(), opened), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(foreign.wait(0), WAIT_TIMEOUT);

  endProcess(own);
  // The Process object returned by start can still end the foreign helper.
  endProcess(foreign);
}

TEST(ProcessFind, IdsThatNameNoProcessAreRefused) {
  TempMachineRoot machine;
  os::Process process;
  // 0, a large unused id and the all-ones value are each refused.
  for (std::uint32_t pid : {0u, 0x7FFFFFF0u, 0xFFFFFFFFu}) {
    EXPECT_EQ(os::terminateProcess(pid, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(os::Process::open(pid, process), ERROR_INVALID_PARAMETER);
  }
}

TEST(ProcessFind, ThisProcessIsPartOfItsMachine) {
  TempMachineRoot machine;
  os::Process self;
  // This process is running, so wait(0) times out, and it is listed as the test binary's name plus
  // ".exe".
  ASSERT_EQ(os::Process::open(os::currentProcessId(), self), ERROR_SUCCESS);
  EXPECT_EQ(self.wait(0), WAIT_TIMEOUT);
  EXPECT_TRUE(listed(os::currentProcessId(), L"test_os_process.exe"));
}

}  // namespace
