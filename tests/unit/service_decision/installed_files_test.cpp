// Decisions that read the install root's packages and folders. The install root comes from
// where the program runs, so these run in a copy of this program inside a temporary install:
// the parent test starts it with the "InstalledDecision" tests, which skip themselves when run
// any other way.
#include <filesystem>

#include "common/install_layout.h"
#include "common/text_conversion.h"
#include "os/file.h"
#include "os/machine.h"
#include "os/process.h"
#include "service/worker/install_root.h"
#include "tests/support/temp_install.h"
#include "tests/unit/service_decision/decision_fixture.h"

namespace fs = std::filesystem;

namespace skerry::test {
namespace {

// Set only in this process around the child's start, so the started copy sees it and the parent's
// own later tests do not.
constexpr char kChildVariable[] = "SKERRY_DECISION_CHILD";
// The test program that is copied into the temporary install and started from its program folder.
constexpr char kProgram[] = "test_service_decision";

// std::filesystem calls need the host path of an install-relative name.
std::string host(const wchar_t* relative) { return os::hostPath(installPath(relative)); }

class InstalledDecision : public DecisionTest {
 protected:
  // The parent run skips these tests. The package folders are removed so each test in the child
  // starts without files left by an earlier one.
  void SetUp() override {
    if (os::environmentVariable(kChildVariable).empty())
      GTEST_SKIP() << "runs inside a temporary install only (DecisionFiles.RunInATemporaryInstall)";
    DecisionTest::SetUp();
    fs::remove_all(host(L"FwSwitchBin"));
    fs::remove_all(host(L"Firmware"));
  }
};

// With the flash xml present and no interface, start-up waits with the shortened 20000 ms timeout.
// Even after the folder is cleaned, the first check asks for recovery with modes (3, 3); the
// second returns false.
TEST_F(InstalledDecision, AnInterruptedFlashWithoutInterfaceAsksForRecoveryOnce) {
  writeTextFile(host(kFlashXmlFile), "<flash/>");
  TraceCapture capture;
  worker->WaitMbimStatusAtServiceStart(true);
  // A query round of the start-up empties the folder; the note taken at the round's start
  // still tells of the interrupted flash.
  CFileIo::CleanFlashDataFolder();
  EXPECT_TRUE(worker->RecoverFlashConditionCheck());
  EXPECT_EQ(record().FwUpdateMode, 3);
  EXPECT_EQ(record().SarAntUpdateMode, 3);
  EXPECT_FALSE(worker->RecoverFlashConditionCheck()) << "recognised once";
  expectTraceSequence(
      capture, {"SkerrySvcWork::WaitMbimStatusAtServiceStart : FlashData Flash xml file exists, reduce the wait MBIM arrival timeout.\n",
                "SkerrySvcWork::WaitMbimStatusAtServiceStart : Waiting MBIM arrival in 20000(ms)...bBootup: 1\n",
                "SkerrySvcWork::RecoverFlashConditionCheck : FlashData exist\n",
                "SkerrySvcWork::RecoverFlashConditionCheck : MBIM interface NOT exist, do FW recovery.\n"});
}

// With the interface connected, the interrupted flash is only cleaned up: the FlashData folder is
// gone and FwUpdateMode keeps the -1 of the initial record that SetUp restored.
TEST_F(InstalledDecision, AnInterruptedFlashWithTheInterfaceIsOnlyCleanedUp) {
  writeTextFile(host(kFlashXmlFile), "<flash/>");
  bInterfaceConnected = 1;
  TraceCapture capture;
  worker->WaitMbimStatusAtServiceStart(true);
  EXPECT_FALSE(worker->RecoverFlashConditionCheck());
  EXPECT_FALSE(fs::exists(host(kFlashDataFolder)));
  EXPECT_EQ(record().FwUpdateMode, -1);
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::RecoverFlashConditionCheck : MBIM interface exist, no need to do FW recovery.\n"));
}

// With the device present and no interface: no package gives 0; a firmware package without its
// unpacked FirmwareData folder gives 1; adding that folder gives 0; a SAR package with no unpacked
// data gives 1 again.
TEST_F(InstalledDecision, APackageInstalledButNeverUnpackedIsUpdated) {
  addNetAdapter(true);  // case A: the device is there, no interface
  EXPECT_EQ(worker->ConditionTriggerUpdate(), 0);
  writeTextFile(host(kFwPackageFile), "package");
  EXPECT_EQ(worker->ConditionTriggerUpdate(), 1);
  fs::create_directories(host(kFirmwareDataFolder));
  EXPECT_EQ(worker->ConditionTriggerUpdate(), 0);
  writeTextFile(host(kSarPackageFile), "sar");
  EXPECT_EQ(worker->ConditionTriggerUpdate(), 1);
}

// MakeupFwUpdateCheck compares each package's size and modify time with the registry and sets only
// the differing package's mode to 1. For example, "12345" is 5 bytes against a stored 0, so
// FwUpdateMode becomes 1 while SAR stays 2.
TEST_F(InstalledDecision, APackageReplacedWithoutAFlagIsUpdated) {
  decision::setModes(2, 2);
  worker->MakeupFwUpdateCheck();  // no files: nothing changes
  EXPECT_EQ(record().FwUpdateMode, 2);
  EXPECT_EQ(record().SarAntUpdateMode, 2);

  writeTextFile(host(kFwPackageFile), "12345");
  worker->MakeupFwUpdateCheck();  // stored 0 differs from any size
  EXPECT_EQ(record().FwUpdateMode, 1);
  EXPECT_EQ(record().SarAntUpdateMode, 2);

  decision::setModes(2, 2);
  setDword(regkey::kService, regvalue::kFwPackageSize, 5);
  // The file time is stored truncated to a DWORD, matching how the registry value is written.
  setDword(regkey::kService, regvalue::kFwPackageModify,
           static_cast<DWORD>(CFileIo::GetPathTime(installPath(kFwPackageFile))));
  worker->MakeupFwUpdateCheck();  // the stored fingerprint matches
  EXPECT_EQ(record().FwUpdateMode, 2);

  writeTextFile(host(kSarPackageFile), "sar");
  // "sar" is 3 bytes against a stored 4, as the expected trace shows.
  setDword(regkey::kService, regvalue::kSarPackageSize, 4);
  TraceCapture capture;
  worker->MakeupFwUpdateCheck();
  EXPECT_EQ(record().SarAntUpdateMode, 1);
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::MakeupFwUpdateCheck : dwSarSize: 3, dwSarRegistrySize: 4, Set SarAntUpdateMode::SarAntUpdate\n"));
}

// A new backup replaces the old one only after its copy succeeds. With FirmwareData removed the
// copy fails and is traced with FAILED, and the backup still holds "second".
TEST_F(InstalledDecision, ABackupReplacesTheOldOneOnlyWhenItsCopySucceeded) {
  writeTextFile(host(L"FwSwitchBin\\FirmwareData\\fw.bin"), "first");
  SkerrySvcWork::backupFwPackageData();
  EXPECT_EQ(readTextFile(host(L"FwSwitchBin\\FirmwareDatabk\\fw.bin")), "first");

  writeTextFile(host(L"FwSwitchBin\\FirmwareData\\fw.bin"), "second");
  SkerrySvcWork::backupFwPackageData();
  EXPECT_EQ(readTextFile(host(L"FwSwitchBin\\FirmwareDatabk\\fw.bin")), "second");

  // Nothing to copy: the last good backup stays the rollback source.
  fs::remove_all(host(kFirmwareDataFolder));
  TraceCapture capture;
  SkerrySvcWork::backupFwPackageData();
  EXPECT_EQ(readTextFile(host(L"FwSwitchBin\\FirmwareDatabk\\fw.bin")), "second");
  // Settling first puts every line of the backup into the capture before it is scanned.
  settle(capture);
  bool failedTraced = false;
  for (const std::string& line : capture.lines())
    if (line.find("SkerrySvcWork::backupFwPackageData : Copy (") == 0 && line.find("FAILED") != std::string::npos)
      failedTraced = true;
  EXPECT_TRUE(failedTraced);

  writeTextFile(host(L"FwSwitchBin\\SarAntData\\sar.bin"), "sar");
  SkerrySvcWork::backupSarPackageData();
  EXPECT_EQ(readTextFile(host(L"FwSwitchBin\\SarAntDatabk\\sar.bin")), "sar");
  // The SAR backup leaves no staging folder behind.
  EXPECT_FALSE(fs::exists(host(L"FwSwitchBin\\SarAntDatabk.staging")));
}

// Builds a machine root and a temporary install holding this program, then starts it filtered to
// the InstalledDecision tests. It waits up to 120000 ms and expects exit code 0.
TEST(DecisionFiles, RunInATemporaryInstall) {
  if (!os::environmentVariable(kChildVariable).empty()) GTEST_SKIP() << "the child itself";
  TempMachineRoot machine;
  TempInstall install(machine, {kProgram});
  os::setEnvironmentVariable(kChildVariable, "1");
  os::ProcessStartInfo info;
  info.path = install.programDir() + L"\\" + text::utf8ToWide(kProgram);
  info.arguments = {L"--gtest_filter=InstalledDecision.*"};
  os::Process child;
  const DWORD started = os::Process::start(info, child);
  // A null value removes the variable right after the start.
  os::setEnvironmentVariable(kChildVariable, nullptr);
  ASSERT_EQ(started, static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(child.wait(120000), WAIT_OBJECT_0);
  // Starting from STILL_ACTIVE keeps an unread exit code from passing as 0.
  DWORD code = os::STILL_ACTIVE;
  child.exitCode(code);
  EXPECT_EQ(code, 0u) << "a test of the install failed; its output is above";
}

}  // namespace
}  // namespace skerry::test
