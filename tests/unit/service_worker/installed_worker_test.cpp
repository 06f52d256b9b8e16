// The install root and the service folder come from where the program runs. These tests copy
// this test program into a temporary install and run one "InstalledChild" test there as a
// child process; the child writes what it found into a file the parent names.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "common/text_conversion.h"
#include "os/file.h"
#include "os/library.h"
#include "os/machine.h"
#include "os/process.h"
#include "service/flash/file_io.h"
#include "service/worker/install_root.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_worker/trace_lines.h"

namespace fs = std::filesystem;

namespace {

using skerry::test::readTextFile;
using skerry::test::TempInstall;
using skerry::test::TempMachineRoot;
using skerry::test::writeTextFile;

// Both names are shared by parent and child: the environment variable carries the child's output
// file, and kProgram is this program's file name inside the install.
constexpr char kChildOutput[] = "SKERRY_WORKER_CHILD_OUTPUT";
constexpr char kProgram[] = "test_service_worker";

// Runs InstalledChild.<test> from the install's copy of this program; its exit code.
DWORD runInstalledChild(const TempInstall& install, const char* test, const std::string& output) {
  // The variable is set only around the start and cleared right after, whether or not the start
  // worked, so the parent's own InstalledChild tests still see it empty and skip.
  os::setEnvironmentVariable(kChildOutput, output.c_str());
  os::ProcessStartInfo info;
  info.path = install.programDir() + L"\\" + text::utf8ToWide(kProgram);
  // The filter makes the child run just the one named test.
  info.arguments = {L"--gtest_filter=InstalledChild." + text::utf8ToWide(test)};
  os::Process child;
  const DWORD started = os::Process::start(info, child);
  os::setEnvironmentVariable(kChildOutput, nullptr);
  if (started != ERROR_SUCCESS) return started;
  // After 120 s the child is ended and WAIT_TIMEOUT returned, which fails the caller's check for
  // exit code 0.
  if (child.wait(120000) != WAIT_OBJECT_0) {
    child.terminate(1);
    return WAIT_TIMEOUT;
  }
  // Starting from STILL_ACTIVE makes a failed exit-code read show up as nonzero.
  DWORD code = os::STILL_ACTIVE;
  child.exitCode(code);
  return code;
}

// The child side: only runs when a parent named its output file.
std::string childOutput() { return os::environmentVariable(kChildOutput); }

TEST(InstalledChild, ReportInstallRoot) {
  const std::string output = childOutput();
  if (output.empty()) GTEST_SKIP() << "runs as the child of InstalledWorker tests only";
  SkerrySvcWork::getInstance();
  CFileIo::getInstance()->SetServiceFolder();
  // The parent expects both install-root globals to be the install root by now, and the service
  // folder to be the program's folder.
  writeTextFile(output, g_strInstallRoot + "\n" + text::wideToUtf8(g_wstrInstallRoot) + "\n" +
                            text::wideToUtf8(CFileIo::getInstance()->GetServiceFolder()) + "\n");
}

TEST(InstalledChild, CleanFlashData) {
  const std::string output = childOutput();
  if (output.empty()) GTEST_SKIP() << "runs as the child of InstalledWorker tests only";
  skerry::test::TraceCapture capture;
  CFileIo::CleanFlashDataFolder();
  // The second call finds nothing left, and the two trace lines show the first one removed the
  // folder.
  CFileIo::CleanFlashDataFolder();
  skerry::test::expectTraceLines(capture,
                                 {"CFileIo::CleanFlashDataFolder : Clean FlashData folder.\n",
                                  "CFileIo::CleanFlashDataFolder : There is no FlashData folder.\n"});
  // The file is written only when no check failed, so the parent also sees a failure in the child
  // as a missing "cleaned" line.
  if (!HasFailure()) writeTextFile(output, "cleaned\n");
}

TEST(InstalledWorker, InstallRootIsTwoLevelsAboveTheProgram) {
  TempMachineRoot machine;
  TempInstall install(machine, {kProgram});
  const std::string output = machine.hostPath("child-output.txt");
  ASSERT_EQ(runInstalledChild(install, "ReportInstallRoot", output), 0u);

  const std::string root = text::wideToUtf8(install.installRoot());
  // The root must end in a backslash, as both install-root globals are compared against it whole.
  ASSERT_EQ(root.back(), '\\');
  EXPECT_EQ(readTextFile(output),
            root + "\n" + root + "\n" + text::wideToUtf8(install.programDir()) + "\n");
}

TEST(InstalledWorker, CleanFlashDataFolderRemovesOnlyTheFlashData) {
  TempMachineRoot machine;
  TempInstall install(machine, {kProgram});
  const std::string root = install.installRootHost();
  writeTextFile(root + "/FwSwitchBin/FlashData/scatter.xml", "<scatter/>");
  writeTextFile(root + "/FwSwitchBin/FlashData/download_agent/flash.xml", "<flash/>");
  writeTextFile(root + "/FwSwitchBin/FirmwareData/keep.bin", "keep");
  const std::string output = machine.hostPath("child-output.txt");
  // FwSwitchBin\FlashData is removed with everything below it, while FirmwareData beside it keeps
  // its file.
  ASSERT_EQ(runInstalledChild(install, "CleanFlashData", output), 0u);

  EXPECT_EQ(readTextFile(output), "cleaned\n");
  EXPECT_FALSE(fs::exists(root + "/FwSwitchBin/FlashData"));
  EXPECT_EQ(readTextFile(root + "/FwSwitchBin/FirmwareData/keep.bin"), "keep");
}

TEST(ServiceVersion, IsTheRunningProgramsFileVersion) {
  TempMachineRoot machine;
  std::array<std::uint16_t, 4> parts{};
  ASSERT_EQ(os::fileVersion(os::currentExecutablePath(), parts), ERROR_SUCCESS);
  // The expected string joins the four version parts of this running program with dots, as in
  // 1.2.3.4.
  const std::wstring expected = std::to_wstring(parts[0]) + L"." + std::to_wstring(parts[1]) +
                                L"." + std::to_wstring(parts[2]) + L"." +
                                std::to_wstring(parts[3]);
  std::wstring version = L"unchanged";
  // On success it returns 0 and replaces the caller's string.
  EXPECT_EQ(CFileIo::GetServiceVersion(version), 0);
  EXPECT_EQ(version, expected);
}

}  // namespace
