/*
 * Builds and inspects a simulated install for tests of the firmware-flash decision. Each test gets
 * a temporary machine root, the library's global per-load settings reset to fresh-load values, and
 * the library log opened at the install's log path. Helpers map install-relative Windows-style
 * paths onto the host root, stage package files, and register a modem PCI device and a console
 * session. They then call the decision and read back what it left: files under the flash folder,
 * the scatter file's download flags and log lines. restart() gives table-driven tests the same
 * fresh state between cases inside one fixture.
 */
#include "selection_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <tinyxml2.h>

#include "common/text_conversion.h"
#include "imagematch/fwupdate/fw_update_check.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/state/globals.h"
#include "os/pci.h"
#include "os/session.h"
#include "tests/support/imagematch_harness.h"

namespace fs = std::filesystem;

namespace selection_test {

namespace {

// The per-load state of a fresh load: each test is one load of the library.
void resetLoadState() {
  using namespace imagematch;
  g_strWWANConfigID.clear();
  g_strCustModel.clear();
  g_strSubsysID.clear();
  g_strFlashTypes.clear();
  g_strTargetMdVersion.clear();
  // The option starts as "auto", the value the update-option test expects when neither the ini nor
  // the registry supplies one.
  g_strFwUpdateOption = "auto";
  g_bOobeAllowed = true;
  g_bSimAllowed = true;
  g_bSubsysInPackage = true;
  g_bBurnPreloader = true;
  g_bModuleReplaced = false;
  g_bFwRecovery = false;
  g_iModuleType = 0;
  g_iPackageType = 0;
}

}  // namespace

FwUpdateInfo emptyRecord() {
  FwUpdateInfo record;
  // memset zeroes every byte, including the char arrays, so any text field not set later reads as
  // an empty string; only the two mode fields are then moved to -1.
  std::memset(&record, 0, sizeof record);
  record.FwUpdateMode = -1;
  record.SarAntUpdateMode = -1;
  return record;
}

FwUpdateInfo RecordFields::record() const {
  // Starts from emptyRecord so fields not listed here stay zero; setText asserts each string fits
  // with room for a terminator and zero-fills the rest of the array.
  FwUpdateInfo r = emptyRecord();
  r.FwUpdateMode = fwMode;
  r.SarAntUpdateMode = sarAntMode;
  setText(r.IMEINum, imei);
  setText(r.Subsysid, subsys);
  setText(r.mcc, mcc);
  setText(r.mnc, mnc);
  setText(r.AP, ap);
  setText(r.Modem, modem);
  setText(r.OEM_OTA, oem);
  setText(r.OP_OTA, op);
  r.AutoMode = autoMode;
  return r;
}

SelectionTest::SelectionTest()
    : machineRoot(std::make_unique<skerry::test::TempMachineRoot>()),
      paths(imagematch::pathSetFor("C:\\Skerry\\bin\\SkerryService.exe")) {
  // Globals are reset before the log opens, so values a previous test left in them do not carry
  // into this one.
  resetLoadState();
  imagematch::libLog().open(paths.logFile);
}

void SelectionTest::restart() {
  imagematch::libLog().close();
  // The order matches the destructor followed by the constructor: log closed, old root dropped,
  // new root created, globals reset, log reopened.
  machineRoot.reset();
  machineRoot = std::make_unique<skerry::test::TempMachineRoot>();
  resetLoadState();
  imagematch::libLog().open(paths.logFile);
}

SelectionTest::~SelectionTest() {
  imagematch::libLog().close();
  // Resetting on teardown as well means code run after this fixture sees the fresh-load values,
  // not the last test's.
  resetLoadState();
}

std::string SelectionTest::host(const std::string& relative) const {
  std::string path = relative;
  // Backslashes become forward slashes, so "bin\\FwUpdate.ini" maps to the root's
  // "drive_c/Skerry/bin/FwUpdate.ini".
  std::replace(path.begin(), path.end(), '\\', '/');
  return machineRoot->hostPath("drive_c/Skerry/" + path);
}

void SelectionTest::write(const std::string& relative, const std::string& content) const {
  skerry::test::writeTextFile(host(relative), content);
}

bool SelectionTest::exists(const std::string& relative) const { return fs::exists(host(relative)); }

void SelectionTest::stage(const skerry::test::imagematch::FwPackageContent& content, const std::string& folder) const {
  for (const auto& entry : content.entries()) {
    const std::string path = host(folder + "/" + entry.name);
    // Entry names ending in '/' are folders and are only created; every other entry is written as
    // a text file holding its data.
    if (!entry.name.empty() && entry.name.back() == '/')
      fs::create_directories(path);
    else
      skerry::test::writeTextFile(path, entry.data);
  }
}

void SelectionTest::writeFwPackage(const skerry::test::imagematch::FwPackage& package) const {
  package.write(host("Firmware/FwPackage.flz"));
}

void SelectionTest::addModemDevice(const std::string& subsys) const {
  // The subsystem string is spliced into a fixed PCI instance path; anything but ERROR_SUCCESS
  // fails the test here.
  ASSERT_EQ(os::addPciDevice(text::utf8ToWide("PCI\\VEN_14C3&DEV_4D75&SUBSYS_" + subsys + "&REV_00\\4&1A2B3C4D&0&00E0")),
            ERROR_SUCCESS);
}

void SelectionTest::logOnConsoleUser() const {
  os::SessionInfo session;
  session.id = 1;
  session.userName = "root";
  session.state = os::SessionState::Active;
  session.console = true;
  ASSERT_EQ(os::logonSession(session), ERROR_SUCCESS);
}

bool SelectionTest::decide(const FwUpdateInfo& record, const int* flag) const {
  // The record is passed by address; flag is nullptr unless the test gives one.
  return imagematch::isFwUpdateCheck(paths, &record, flag);
}

std::optional<std::set<std::string>> SelectionTest::flashFiles() const {
  const std::string root = host("FwSwitchBin/FlashData");
  // nullopt separates "no flash folder was produced" from an existing but empty folder, which
  // gives an empty set.
  if (!fs::is_directory(root)) return std::nullopt;
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).generic_string());
  return files;
}

std::map<std::string, std::string> SelectionTest::scatterFlags() const {
  std::map<std::string, std::string> flags;
  tinyxml2::XMLDocument doc;
  // A missing or unparsable scatter file gives an empty map rather than failing the test.
  if (doc.LoadFile(host("FwSwitchBin/FlashData/scatter.xml").c_str()) != tinyxml2::XML_SUCCESS) return flags;
  const tinyxml2::XMLElement* root = doc.RootElement();
  const tinyxml2::XMLElement* storage = root ? root->FirstChildElement("storage_type") : nullptr;
  for (const tinyxml2::XMLElement* p = storage ? storage->FirstChildElement("partition_index") : nullptr; p;
       p = p->NextSiblingElement("partition_index")) {
    const tinyxml2::XMLElement* flag = p->FirstChildElement("is_download");
    const char* name = p->Attribute("name");
    flags[name ? name : ""] = flag ? (flag->GetText() ? flag->GetText() : "") : "<none>";
  }
  return flags;
}

std::string SelectionTest::log() const { return skerry::test::readTextFile(host("bin/ImageMatchLib.log")); }

bool SelectionTest::logHas(const std::string& piece) const {
  return skerry::test::imagematch::hasLine(log(), piece);
}

bool SelectionTest::errorLogged(const std::string& piece) const {
  // Only a line that begins with "[ERROR] " counts; rfind from position 0 tests just that prefix.
  for (const std::string& line : skerry::test::imagematch::linesWith(log(), piece))
    if (line.rfind("[ERROR] ", 0) == 0) return true;
  return false;
}

std::set<std::string> withAssembly(std::set<std::string> images) {
  // Adds the three files expected beside the images in an assembled flash folder; a name already
  // present is absorbed by the set.
  images.insert({"scatter.xml", "download_agent/flash.xml", "download_agent/da.bin"});
  return images;
}

}  // namespace selection_test
