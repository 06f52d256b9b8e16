/*
 * Tests UnzipFwPackageFlz and eSIMUpdate by writing a built FwPackage.flz into a fresh
 * PackageMachine, running the unpack on that machine's path set, and then checking the package
 * data folder, the temporary folder, the eSIM_file_arrive registry value and the library log. Each
 * case gets its own machine, so logs, globals and folders never carry over between cases. The
 * table test covers the single, flat and multiple layouts and their failures. The remaining tests
 * cover the whole content of a standard package, a missing package, and the eSIM archive and its
 * tool.
 */
#include <gtest/gtest.h>

#include <functional>

#include "imagematch/package/package_extraction.h"
#include "imagematch/registry/registry_paths.h"
#include "os/file_mode.h"
#include "os/process.h"
#include "os/session.h"
#include "package_fixture.h"
#include "tests/support/temp_install.h"

namespace {

using namespace imagematch;
using namespace skerry::test::imagematch;
using imagematch_packages_test::PackageMachine;
using skerry::test::readTextFile;
using skerry::test::writeTextFile;
namespace fs = std::filesystem;

// Builds the standard package content with apVer set to the marker and adds one file named after
// it, so a test can tell which inner package landed by looking for that file; contentWith("NEW")
// adds NEW.only holding "NEW".
FwPackageContent contentWith(const std::string& marker) {
  StandardPackage standard;
  standard.apVer = marker;
  FwPackageContent content = standard.content();
  content.files.push_back(zipFile(marker + ".only", marker));
  return content;
}

// std::nullopt means the unpack never wrote the value. In the cases below, single layouts leave it
// absent, multiple layouts set "2" without eSIM firmware, and they set "1" once eSIM firmware is
// unpacked.
std::optional<std::string> esimArrive() { return readHklmString(kDriverKey, "eSIM_file_arrive"); }

// One row of the layout table; package is a builder so that each case writes a fresh archive into
// its own machine.
struct LayoutCase {
  const char* what;
  std::function<FwPackage()> package;
  // The expected return of UnzipFwPackageFlz; when false, the closing log line must also be
  // missing.
  bool result;
  const char* presentFile;  // in the package data folder afterwards (nullptr: none checked)
  const char* absentFile;   // not in the package data folder afterwards
  // The expected eSIM_file_arrive value, where std::nullopt requires the value to be absent.
  std::optional<std::string> esimFlag;
  // Pieces that must appear on some log line, at any level.
  std::vector<const char*> lines;
  // Pieces that must appear on a log line starting with "[ERROR]".
  std::vector<const char*> errorLines;
};

TEST(UnzipFwPackageFlz, LayoutsAndTheirFailures) {
  const LayoutCase cases[] = {
      {"single",
       [] {
         FwPackage p;
         p.v2 = contentWith("V2");
         return p;
       },
       true, "V2.only", "FwPackage_V2.zip", std::nullopt,
       {"UnzipFwPackageFlz enter.", "Single FwPackage", "Unzip single FwPackage.flz begin",
        "Unzip single FwPackage.flz end", "UnzipFwPackageFlz end."},
       {}},
      {"single, the oldest format: the archive's own files",
       [] {
         FwPackage p;
         // SingleFlat puts the package files straight into the outer archive, so the missing
         // FwPackage_V2.zip is logged as an error while the unpack still succeeds.
         p.layout = FwLayout::SingleFlat;
         p.v2 = contentWith("FLAT");
         return p;
       },
       true, "FLAT.only", nullptr, std::nullopt,
       {"Unzip single FwPackage.flz begin", "Unzip single FwPackage.flz end", "UnzipFwPackageFlz end."},
       {"FwPackage_V2.zip not exist"}},
      {"multiple without eSIM firmware: the current package replaces the previous one",
       [] {
         FwPackage p;
         p.layout = FwLayout::Multiple;
         p.legacy = contentWith("OLD");
         p.v2 = contentWith("NEW");
         return p;
       },
       true, "NEW.only", "OLD.only", "2",
       {"Multiple zip FwPackages", "Unzip multiple FwPackage.flz begin", "Unzip multiple FwPackage.flz end",
        "UnzipFwPackageFlz end."},
       {}},
      {"multiple without FwPackage_V2.zip keeps the previous package",
       [] {
         FwPackage p;
         p.layout = FwLayout::Multiple;
         p.legacy = contentWith("OLD");
         // Without the V2 archive the unpack fails after the legacy package is in place, so
         // OLD.only stays and eSIM_file_arrive is already 2.
         p.withV2 = false;
         return p;
       },
       false, "OLD.only", nullptr, "2", {"Unzip multiple FwPackage.flz begin"}, {"FwPackage_V2.zip not exist"}},
      {"multiple without FwPackage.zip at the top",
       [] {
         FwPackage p;
         p.layout = FwLayout::Multiple;
         p.withLegacy = false;
         p.v2 = contentWith("NEW");
         // The only FwPackage.zip sits below a subfolder, which does not satisfy the top-level
         // lookup, so the unpack fails and NEW.only must not appear.
         p.extraOuter = {zipFile("old/FwPackage.zip", "x")};
         return p;
       },
       false, nullptr, "NEW.only", "2", {}, {"FwPackage.zip not exist"}},
      {"single whose inner package leaves its target",
       [] {
         FwPackage p;
         p.v2 = contentWith("V2");
         // An entry whose name climbs out with ../.. must be refused and fail the unpack; the loop
         // checks for every case that no escape.img reached the switch folder.
         p.v2.files.push_back(zipFile("../../escape.img", "evil"));
         return p;
       },
       false, nullptr, nullptr, std::nullopt, {}, {"Unzip entry refused", "FwPackage_V2.zip unzip error"}},
      {"multiple whose current package has a damaged image",
       [] {
         FwPackage p;
         p.layout = FwLayout::Multiple;
         p.legacy = contentWith("OLD");
         p.v2 = contentWith("NEW");
         // The data is incompressible and 100000 bytes long, so truncating the entry cuts real
         // stored bytes; the half-written image must not remain in the data folder.
         ZipEntry bad = zipFile("MD_bad/md1img.img", incompressibleData(100000, 3));
         bad.damage = ZipEntry::Damage::Truncated;
         p.v2.files.push_back(bad);
         return p;
       },
       false, nullptr, "MD_bad/md1img.img", "2", {}, {"Unzip entry failed: MD_bad/md1img.img", "FwPackage_V2.zip unzip error"}},
      {"an outer archive with a bad CRC",
       [] {
         FwPackage p;
         p.v2 = contentWith("V2");
         // A bad CRC in an extra outer entry fails the whole outer unpack, so not even V2.only
         // lands.
         ZipEntry bad = zipFile("notes.txt", compressibleData(5000));
         bad.damage = ZipEntry::Damage::BadCrc;
         p.extraOuter = {bad};
         return p;
       },
       false, nullptr, "V2.only", std::nullopt, {}, {"Unzip FwPackage.flz error"}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    PackageMachine m;
    // Seeded before every case: success and failure alike must leave this leftover of an earlier
    // package removed.
    writeTextFile(m.packageData() + "/stale.img", "from an earlier package");
    c.package().write(m.fwPackage());

    EXPECT_EQ(UnzipFwPackageFlz(m.paths), c.result);
    // The temporary folder must be gone whatever the outcome.
    EXPECT_FALSE(fs::exists(m.tempData()));
    EXPECT_FALSE(fs::exists(m.packageData() + "/stale.img"));
    EXPECT_FALSE(fs::exists(m.host(m.paths.switchFolder + "escape.img")));
    if (c.presentFile) {
      EXPECT_TRUE(fs::exists(m.packageData() + "/" + c.presentFile)) << c.presentFile;
    }
    if (c.absentFile) {
      EXPECT_FALSE(fs::exists(m.packageData() + "/" + c.absentFile)) << c.absentFile;
    }
    EXPECT_EQ(esimArrive(), c.esimFlag);
    for (const char* line : c.lines) EXPECT_TRUE(m.logHas(line)) << line;
    for (const char* line : c.errorLines) EXPECT_TRUE(m.logHasAt("[ERROR]", line)) << line;
    // A failed unpack must stop before its closing log line.
    if (!c.result) {
      EXPECT_FALSE(m.logHas("UnzipFwPackageFlz end."));
    }
  }
}

TEST(UnzipFwPackageFlz, ASinglePackageUnpacksTheWholePackageContent) {
  PackageMachine m;
  FwPackage p;
  p.v2 = StandardPackage{}.content();
  p.write(m.fwPackage());
  ASSERT_TRUE(UnzipFwPackageFlz(m.paths));
  // filesBelow returns sorted, "/"-separated relative names, so the whole tree of the standard
  // package is compared in one go.
  EXPECT_EQ(PackageMachine::filesBelow(m.packageData()),
            (std::vector<std::string>{"AP_AP.1.0/boot.img", "AP_AP.1.0/system.img",
                                      "AP_AP.1.0_preloader/AP_AP.1.0_preloader_default.bin",
                                      "AP_AP.1.0_preloader/loader_ext-verified.img", "CarrierSwitchTable.xml",
                                      "FwPackageInfo.xml", "MD_MD.1.0/md1img.img", "OEM_default.img",
                                      "OP_default.img", "download_agent/da.bin", "download_agent/flash.xml",
                                      "scatter_demo.xml"}));
  // The content is compared as well as the name, so an extraction that only creates files is
  // caught.
  EXPECT_EQ(readTextFile(m.packageData() + "/AP_AP.1.0/system.img"), incompressibleData(8192, 2));
}

// With no package written, the failure runs from the zip lookup to the overall error, and the path
// is logged in its Windows form, space included.
TEST(UnzipFwPackageFlz, AMissingPackageFails) {
  PackageMachine m;
  EXPECT_FALSE(UnzipFwPackageFlz(m.paths));
  EXPECT_TRUE(m.logHasAt("[ERROR]", "GetZipItem fail."));
  EXPECT_TRUE(m.logHasAt("[ERROR]", "Unzip Package not exist. C:\\Program Files\\Skerry\\Firmware\\FwPackage.flz"));
  EXPECT_TRUE(m.logHasAt("[ERROR]", "Unzip FwPackage.flz error"));
  EXPECT_FALSE(fs::exists(m.tempData()));
}

// A multiple-layout package whose eSIM archive holds the tool and one firmware file below a
// subfolder; toolData lets a test place a real executable as the tool.
FwPackage multipleWithEsim(const std::string& toolData) {
  FwPackage p;
  p.layout = FwLayout::Multiple;
  p.legacy = contentWith("OLD");
  p.v2 = contentWith("NEW");
  ZipEntry tool = zipFile("eSIMUpdateTool.exe", toolData);
  // The 0755 mode lets the test check that the entry's permission bits reach the extracted tool.
  tool.unixMode = 0755;
  p.esim = std::vector<ZipEntry>{tool, zipFile("firmware/esim.bin", incompressibleData(4096, 11))};
  return p;
}

TEST(UnzipFwPackageFlz, EsimFirmwareIsUnpackedAndItsToolStartedForTheConsoleUser) {
  PackageMachine m;
  multipleWithEsim("#!tool").write(m.fwPackage());
  ASSERT_TRUE(UnzipFwPackageFlz(m.paths));
  const std::string tool = m.host(m.paths.esimUpdateTool);
  std::uint32_t mode = 0;
  // The mode is read back through the os layer in Windows path form; it must equal the archive's
  // 0755.
  ASSERT_EQ(os::filePermissions(os::windowsPath(tool), mode), ERROR_SUCCESS);
  EXPECT_EQ(mode, 0755u);
  // The eSIM firmware lands under the install root's eSIMFwUpdateBin folder with its subfolder
  // kept.
  EXPECT_TRUE(fs::exists(m.host(m.paths.installRoot + "eSIMFwUpdateBin\\firmware\\esim.bin")));
  EXPECT_EQ(esimArrive(), "1");
  EXPECT_TRUE(fs::exists(m.packageData() + "/NEW.only"));
  for (const char* line : {"Unzip multiple eSIMFwUpddate.zip begin", "Unzip multiple eSIMFwUpddate.zip end",
                           "eSIMUpdate enter.", "SessionID=", "eSIMUpdate end.", "UnzipFwPackageFlz end."})
    EXPECT_TRUE(m.logHas(line)) << line;
  // Nobody is logged on in this machine: the tool does not run, the unpack still succeeds.
  EXPECT_TRUE(m.logHasAt("[ERROR]", "GetCurrentSessionId returns 0. no-one logged in"));
}

TEST(UnzipFwPackageFlz, TheUnpackedEsimToolRunsByItsAbsolutePath) {
  std::uint32_t uid = 1;
  // uid starts at 1, so a failed lookup also skips; only a root process can start the tool as the
  // logged-on user.
  if (!(os::processUserId(os::currentProcessId(), uid) && uid == 0))
    GTEST_SKIP() << "starting a program as another user needs root";
  PackageMachine m;
  os::SessionInfo session;
  // A single active console session, id 1 for user nobody, gives eSIMUpdate a session to start the
  // tool in; the log must then show SessionID=1.
  session.id = 1;
  session.userName = "nobody";
  session.state = os::SessionState::Active;
  session.console = true;
  ASSERT_EQ(os::logonSession(session), ERROR_SUCCESS);
  // The tool stub answers 2 when started without arguments, as the eSIM tool is.
  multipleWithEsim(readTextFile(skerry::test::builtBinary("imagematch_tool_stub"))).write(m.fwPackage());
  ASSERT_TRUE(UnzipFwPackageFlz(m.paths));
  EXPECT_TRUE(m.logHas("SessionID=1"));
  // A wait result of 0 shows that the wait ended on the started process, and the stub's exit code
  // 2 is passed through to the log.
  EXPECT_TRUE(m.logHas("WaitForSingleObject object 0"));
  EXPECT_TRUE(m.logHas("eSIMUpdateTool exit code = 2"));
}

TEST(UnzipFwPackageFlz, ADamagedEsimArchiveFailsTheUnpack) {
  PackageMachine m;
  FwPackage p = multipleWithEsim("#!tool");
  ZipEntry bad = zipFile("firmware/esim.bin", incompressibleData(4096, 11));
  bad.damage = ZipEntry::Damage::BadCrc;
  // Replaces the last eSIM entry, the firmware file, with a copy that has a bad CRC.
  p.esim->back() = bad;
  p.write(m.fwPackage());
  EXPECT_FALSE(UnzipFwPackageFlz(m.paths));
  EXPECT_TRUE(m.logHasAt("[ERROR]", "Unzip eSIMFwUpdate.zip error"));
  EXPECT_FALSE(fs::exists(m.tempData()));
  // The flag stays at 2, as for a package without eSIM firmware, and the tool step is never
  // entered.
  EXPECT_EQ(esimArrive(), "2");
  EXPECT_FALSE(m.logHas("eSIMUpdate enter."));
}

TEST(ESIMUpdate, AMissingToolIsReported) {
  PackageMachine m;
  // Called directly on a machine where nothing was unpacked, so the tool is absent; the error must
  // be logged between the enter and end lines.
  EXPECT_FALSE(eSIMUpdate(m.paths));
  EXPECT_TRUE(m.logHas("eSIMUpdate enter."));
  EXPECT_TRUE(m.logHasAt("[ERROR]", "eSIMUpdateTool not exist"));
  EXPECT_TRUE(m.logHas("eSIMUpdate end."));
}

}  // namespace
