/*
 * Runs os::Process::start on helper programs found by builtBinary and checks what each child saw,
 * by reading the report echo_args writes into the machine root. Each test first sets up a
 * TempMachineRoot, so reports and Windows paths land in a temporary tree. runToEnd bundles the
 * start, wait and exit-code steps that the successful starts share. The failing cases check which
 * Win32 code each kind of bad start returns.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "os/file.h"
#include "os/process.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/temp_install.h"
#include "tests/unit/os_process/echo_output.h"
#include "tests/unit/os_process/scoped_variable.h"

namespace {

using skerry::test::builtBinary;
using skerry::test::readEchoOutput;
using skerry::test::ScopedVariable;
using skerry::test::TempInstall;
using skerry::test::TempMachineRoot;

// A fail-safe bound for processes that end by themselves at once.
constexpr DWORD kEndsSoonMs = 10000;

// Widens by copying each char into one wchar_t, with no decoding of multibyte sequences.
std::wstring hostProgram(const std::string& name) {
  std::string path = builtBinary(name);
  return std::wstring(path.begin(), path.end());
}

// Starts echo_args, waits for it and returns its exit code.
DWORD runToEnd(const os::ProcessStartInfo& info) {
  os::Process process;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function; a failed start
  // is still reported.
  EXPECT_EQ(os::Process::start(info, process), ERROR_SUCCESS);
  EXPECT_TRUE(process.valid());
  EXPECT_NE(process.pid(), 0u);
  EXPECT_EQ(process.wait(kEndsSoonMs), WAIT_OBJECT_0);
  // Preset to STILL_ACTIVE so that, if exitCode fails, the returned value matches no case's
  // expected code.
  DWORD code = os::STILL_ACTIVE;
  EXPECT_EQ(process.exitCode(code), ERROR_SUCCESS);
  return code;
}

// Each case runs a fresh echo_args. Empty and space-padded arguments, quotes, backslashes, shell
// metacharacters and a newline must arrive unsplit and unexpanded. Non-ASCII wide arguments must
// come back as the narrow byte strings listed.
TEST(ProcessStart, ArgumentsArriveExactlyAsGiven) {
  TempMachineRoot machine;
  struct Case {
    std::vector<std::wstring> arguments;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, {}},
      {{L"ThermalShutdown"}, {"ThermalShutdown"}},
      {{L"with space", L"  padded  ", L""}, {"with space", "  padded  ", ""}},
      {{L"\"double\"", L"'single'", L"back\\slash\\\"", L"a\"b c\"d"},
       {"\"double\"", "'single'", "back\\slash\\\"", "a\"b c\"d"}},
      {{L"$HOME", L"`id`", L"$(id)", L"; rm -rf x", L"a|b", L"*", L"line\nbreak"},
       {"$HOME", "`id`", "$(id)", "; rm -rf x", "a|b", "*", "line\nbreak"}},
      {{L"\x00e9t\x00e9", L"\x4e2d\x6587"}, {"\xc3\xa9t\xc3\xa9", "\xe4\xb8\xad\xe6\x96\x87"}},
  };
  for (const auto& c : cases) {
    // Deleting the last report first means a child that writes nothing cannot pass on the previous
    // case's file.
    std::filesystem::remove(machine.hostPath("echo_args.out"));
    os::ProcessStartInfo info;
    info.path = hostProgram("echo_args");
    info.arguments = c.arguments;
    EXPECT_EQ(runToEnd(info), 0u);
    EXPECT_EQ(readEchoOutput(machine.hostPath("echo_args.out")).arguments, c.expected);
  }
}

// SKERRY_TEST_EXIT_CODE=7 is set only in this process, so exit code 0 shows that the given list
// replaced our environment. SKERRY_MACHINE_ROOT and SKERRY_TIME_SCALE are still added; the time
// scale arrives as 0.5 from the ScaledClock.
TEST(ProcessStart, GivenEnvironmentReplacesOursButKeepsMachineRootAndTimeScale) {
  TempMachineRoot machine;
  skerry::test::ScaledClock clock(0.5);
  ScopedVariable notPassed("SKERRY_TEST_EXIT_CODE", "7");
  os::ProcessStartInfo info;
  info.path = hostProgram("echo_args");
  info.environment = std::vector<std::string>{"SKERRY_TEST_ECHO_VALUE=given value"};
  EXPECT_EQ(runToEnd(info), 0u);
  auto output = readEchoOutput(machine.hostPath("echo_args.out"));
  EXPECT_EQ(output.values["SKERRY_TEST_ECHO_VALUE"], "given value");
  EXPECT_EQ(output.values["SKERRY_MACHINE_ROOT"], machine.path());
  EXPECT_EQ(output.values["SKERRY_TIME_SCALE"], "0.5");
}

// With environment left unset, the child sees our variables, which here make echo_args exit with
// 5.
TEST(ProcessStart, WithoutAnEnvironmentTheCurrentOneIsPassed) {
  TempMachineRoot machine;
  ScopedVariable value("SKERRY_TEST_ECHO_VALUE", "inherited");
  ScopedVariable exitCode("SKERRY_TEST_EXIT_CODE", "5");
  os::ProcessStartInfo info;
  info.path = hostProgram("echo_args");
  EXPECT_EQ(runToEnd(info), 5u);
  auto output = readEchoOutput(machine.hostPath("echo_args.out"));
  EXPECT_EQ(output.values["SKERRY_TEST_ECHO_VALUE"], "inherited");
  EXPECT_EQ(output.values["SKERRY_MACHINE_ROOT"], machine.path());
}

// A SKERRY_MACHINE_ROOT in the given list wins over ours: the report appears under other-root and
// nowhere in the test's root.
TEST(ProcessStart, TheListMayNameAnotherMachineRoot) {
  TempMachineRoot machine;
  const std::string other = machine.hostPath("other-root");
  std::filesystem::create_directories(other);
  os::ProcessStartInfo info;
  info.path = hostProgram("echo_args");
  info.environment = std::vector<std::string>{"SKERRY_MACHINE_ROOT=" + other};
  EXPECT_EQ(runToEnd(info), 0u);
  EXPECT_EQ(readEchoOutput(other + "/echo_args.out").values["SKERRY_MACHINE_ROOT"], other);
  EXPECT_FALSE(std::filesystem::exists(machine.hostPath("echo_args.out")));
}

TEST(ProcessStart, WindowsPathsNameTheProgramAndTheWorkingDirectory) {
  TempMachineRoot machine;
  TempInstall install(machine, {"echo_args"});
  std::filesystem::create_directories(machine.hostPath("drive_c/work folder"));
  os::ProcessStartInfo info;
  info.path = install.programDir() + L"\\echo_args";
  info.workingDirectory = L"C:\\work folder";
  EXPECT_EQ(runToEnd(info), 0u);
  EXPECT_EQ(readEchoOutput(machine.hostPath("echo_args.out")).values["cwd"],
            machine.hostPath("drive_c/work folder"));
}

// Codes up to 255 come back unchanged. "abort" ends the child by SIGABRT, reported as
// SIGNAL_EXIT_CODE_BASE plus the signal number, so it cannot be mistaken for a plain code.
TEST(ProcessStart, ExitCodesComeBackAndASignalDeathIsDistinct) {
  TempMachineRoot machine;
  struct Case {
    const char* exitCode;
    DWORD expected;
  } cases[] = {
      {"0", 0},
      {"3", 3},
      {"255", 255},
      {"abort", os::SIGNAL_EXIT_CODE_BASE + SIGABRT},
  };
  for (const auto& c : cases) {
    ScopedVariable exitCode("SKERRY_TEST_EXIT_CODE", c.exitCode);
    os::ProcessStartInfo info;
    info.path = hostProgram("echo_args");
    EXPECT_EQ(runToEnd(info), c.expected) << c.exitCode;
  }
}

// The cases are a missing program, a path through a regular file, a non-program file, a folder, a
// relative or empty path, and a real program with a missing working directory. The process must
// stay invalid each time.
TEST(ProcessStart, FailuresGiveWin32CodesAndNoProcess) {
  TempMachineRoot machine;
  skerry::test::writeTextFile(machine.hostPath("drive_c/notes.txt"), "not a program");
  std::filesystem::create_directories(machine.hostPath("drive_c/folder"));
  struct Case {
    std::wstring path;
    std::wstring workingDirectory;
    DWORD expected;
  } cases[] = {
      {L"C:\\missing\\program", L"", ERROR_FILE_NOT_FOUND},
      {L"C:\\notes.txt\\program", L"", ERROR_PATH_NOT_FOUND},
      {L"C:\\notes.txt", L"", ERROR_ACCESS_DENIED},
      {L"C:\\folder", L"", ERROR_ACCESS_DENIED},
      {L"relative\\echo_args", L"", ERROR_INVALID_PARAMETER},
      {L"", L"", ERROR_INVALID_PARAMETER},
      {hostProgram("echo_args"), L"C:\\no such folder", ERROR_DIRECTORY},
  };
  for (const auto& c : cases) {
    os::ProcessStartInfo info;
    info.path = c.path;
    info.workingDirectory = c.workingDirectory;
    os::Process process;
    EXPECT_EQ(os::Process::start(info, process), c.expected) << std::string(c.path.begin(), c.path.end());
    EXPECT_FALSE(process.valid());
  }
  os::ProcessStartInfo withNul;
  withNul.path = hostProgram("echo_args");
  // The length 3 keeps the embedded NUL, where the pointer-only constructor would stop.
  withNul.arguments = {std::wstring(L"a\0b", 3)};
  os::Process process;
  EXPECT_EQ(os::Process::start(withNul, process), ERROR_INVALID_PARAMETER);
}

// A start as "nobody" is expected to succeed only when our own user id is 0, and then under a
// nonzero id; otherwise it gives ERROR_ACCESS_DENIED. An unknown user gives
// ERROR_NO_SUCH_LOGON_SESSION either way.
TEST(ProcessStart, RunsAsAnotherUserOnlyWhenPermitted) {
  TempMachineRoot machine;
  TempInstall install(machine, {"SkerryTestSleeperLong23"});
  std::uint32_t ownUser = 0;
  ASSERT_TRUE(os::processUserId(os::currentProcessId(), ownUser));

  os::ProcessStartInfo info;
  info.path = install.programDir() + L"\\SkerryTestSleeperLong23";
  info.userName = "nobody";
  os::Process process;
  DWORD started = os::Process::start(info, process);
  if (ownUser == 0) {
    ASSERT_EQ(started, ERROR_SUCCESS);
    std::uint32_t childUser = 0;
    EXPECT_TRUE(os::processUserId(process.pid(), childUser));
    EXPECT_NE(childUser, 0u);
    // The child is killed and waited for so that it does not outlive the test.
    EXPECT_EQ(process.terminate(0), ERROR_SUCCESS);
    EXPECT_EQ(process.wait(kEndsSoonMs), WAIT_OBJECT_0);
  } else {
    EXPECT_EQ(started, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(process.valid());
  }

  info.userName = "no-such-user-of-skerry";
  os::Process unknown;
  EXPECT_EQ(os::Process::start(info, unknown), ERROR_NO_SUCH_LOGON_SESSION);
}

}  // namespace
