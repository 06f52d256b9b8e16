// The engineer's front end: imagematch-check loads the built library from a temporary install
// and answers for a record given as key=value lines.
#include <filesystem>

#include <gtest/gtest.h>

#include "common/text_conversion.h"
#include "os/pci.h"
#include "os/process.h"
#include "tests/support/imagematch_harness.h"
#include "tests/support/machine_root.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_install.h"

namespace {

using namespace skerry::test;
using namespace skerry::test::imagematch;

// HKLM key where the test seeds the IMEI before starting the tool.
constexpr const char* kDriverKey = "SYSTEM\\CurrentControlSet\\Control\\Corvane\\FwUpdateDriver";

// Result of one imagematch-check run: the process exit code, and the text of the report file it
// was told to write. The report stays empty if no file appeared.
struct CheckRun {
  DWORD exitCode = 0;
  std::string report;
};

// Starts imagematch-check from the install's program folder with "--output <report>" and then the
// caller's arguments, and waits up to 60 seconds. Start and wait problems are recorded with
// EXPECT, not ASSERT, so a CheckRun is always returned and the calling test goes on to its own
// checks.
CheckRun runCheck(const TempInstall& install, const std::vector<std::string>& arguments) {
  // The report path is on the host side of the install root, so the test can read it back directly
  // after the run.
  const std::string output = install.installRootHost() + "/report.txt";
  os::ProcessStartInfo info;
  info.path = install.programDir() + L"\\imagematch-check";
  info.arguments = {L"--output", text::utf8ToWide(output)};
  // Caller arguments follow --output in order, each converted from UTF-8 to a wide string.
  for (const std::string& argument : arguments) info.arguments.push_back(text::utf8ToWide(argument));
  os::Process process;
  CheckRun run;
  EXPECT_EQ(os::Process::start(info, process), ERROR_SUCCESS);
  EXPECT_EQ(process.wait(60000), WAIT_OBJECT_0);
  process.exitCode(run.exitCode);
  // If no report was written, report stays empty, and every hasLine check on it fails.
  if (std::filesystem::exists(output)) run.report = readTextFile(output);
  return run;
}

// Copies a package's entries into folder as plain files. A name ending in '/' is a directory entry
// and becomes a directory; any other entry is written as a file holding its data.
void stagePackage(const std::string& folder, const FwPackageContent& content) {
  for (const ZipEntry& entry : content.entries()) {
    if (!entry.name.empty() && entry.name.back() == '/')
      std::filesystem::create_directories(folder + "/" + entry.name);
    else
      writeTextFile(folder + "/" + entry.name, entry.data);
  }
}

// End to end: the PCI device's SUBSYS_0A1B2C3D matches both package.subsysId and the record's
// Subsysid, and the registry IMEI equals the record's. The tool is therefore expected to answer 1
// and list the five files and the scatter partitions it would flash. The library's own log must
// confirm the check returned true.
TEST(ImagematchCheck, ShowsWhatThisPcWouldFlashWithThisPackageAndSim) {
  TempMachineRoot machine;
  TempInstall install(machine, {"ImageMatchLib.so", "imagematch-check"});
  StandardPackage package;
  package.subsysId = "0A1B2C3D";
  // FwSwitchBin/FirmwareData is the folder the loaded library reads the firmware package from.
  stagePackage(install.installRootHost() + "/FwSwitchBin/FirmwareData", package.content());
  ASSERT_EQ(os::addPciDevice(L"PCI\\VEN_14C3&DEV_4D75&SUBSYS_0A1B2C3D&REV_00\\4&1A2B3C4D&0&00E0"), ERROR_SUCCESS);
  setHklmString(kDriverKey, "IMEINum", "860000000000001");
  const std::string record = install.installRootHost() + "/record.txt";
  writeTextFile(record,
                "# a switch on a PC whose modem carries an older AP image\n"
                "FwUpdateMode=2\n"
                "IMEINum=860000000000001\n"
                "Subsysid=0A1B2C3D\n"
                "mcc=460\nmnc=01\nAutoMode=1\n"
                "AP=AP.0.9\nModem=MD.1.0\nOEM_OTA=OEM.1.0\nOP_OTA=OP.1.0\n");

  const CheckRun run = runCheck(install, {record});

  // Streaming the report on failure shows what the tool answered.
  EXPECT_EQ(run.exitCode, 0u) << run.report;
  EXPECT_TRUE(hasLine(run.report, "result: 1")) << run.report;
  EXPECT_TRUE(hasLine(run.report, "files: 5"));
  EXPECT_TRUE(hasLine(run.report, "  boot.img (4096 bytes)"));
  EXPECT_TRUE(hasLine(run.report, "  download_agent/flash.xml"));
  EXPECT_TRUE(hasLine(run.report, "scatter: 10 partitions"));
  EXPECT_TRUE(hasLine(run.report, "  SYS3 file=boot.img is_download=true"));
  EXPECT_TRUE(hasLine(run.report, "  SYS5 file=md1img.img is_download=false"));
  EXPECT_TRUE(hasLine(run.report, "  SYS0 file=preloader_k6880v1_mdot2_datacard.bin is_download=false"));
  // ImageMatchLib.log sits in the program folder and is written by the loaded library, not by the
  // tool.
  EXPECT_TRUE(hasLine(readTextFile(install.programHost("ImageMatchLib.log")), "IsFwUpdateCheck return true."));
}

// Each record is malformed in exactly one way: an unknown field, a non-numeric mode, an over-long
// value, or a line without '='. Exit code 2, with no library log created, shows the record was
// rejected before the library was loaded.
TEST(ImagematchCheck, RefusesABadRecordBeforeLoadingTheLibrary) {
  TempMachineRoot machine;
  TempInstall install(machine, {"ImageMatchLib.so", "imagematch-check"});
  const std::string record = install.installRootHost() + "/record.txt";
  struct Case {
    const char* content;
  } cases[] = {{"NoSuchField=1\n"}, {"FwUpdateMode=two\n"}, {"mcc=0123456789012345678901234567890123\n"}, {"AP\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    writeTextFile(record, c.content);
    const CheckRun run = runCheck(install, {record});
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_FALSE(std::filesystem::exists(install.programHost("ImageMatchLib.log")));
  }
}

// An empty record echoes FwUpdateMode=-1 for the unset mode. The answer is 0, which gives exit
// code 1; the flash folder is reported absent, with no files and no scatter. With
// --no-init-parameter, no InitParameter line may appear in the report.
TEST(ImagematchCheck, AnEmptyRecordAnswersNoAndTheFlashFolderIsAbsent) {
  TempMachineRoot machine;
  TempInstall install(machine, {"ImageMatchLib.so", "imagematch-check"});
  const std::string record = install.installRootHost() + "/record.txt";
  writeTextFile(record, "\n");

  const CheckRun run = runCheck(install, {"--no-init-parameter", "--show-record", record});

  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_TRUE(hasLine(run.report, "FwUpdateMode=-1"));
  EXPECT_TRUE(hasLine(run.report, "result: 0"));
  EXPECT_TRUE(hasLine(run.report, "(absent)"));
  EXPECT_TRUE(hasLine(run.report, "files: 0"));
  EXPECT_TRUE(hasLine(run.report, "scatter: none"));
  EXPECT_FALSE(hasLine(run.report, "InitParameter"));
}

}  // namespace
