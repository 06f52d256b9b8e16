/*
 * Decides whether the BIOS SAR image joins the flash set. biosSarBranch unpacks the packages, has
 * tlv2xml turn the BIOS data into XML, and compares the resulting table version with the versions
 * the device reports. On a mismatch, XmlToBiosOtaImage packs the XML into the image, which is
 * copied to the flash folder and named in g_strFlashTypes. Two registry values carry state between
 * runs: the last seen table version and the number of builds tried for it.
 */
#include "imagematch/biossar/bios_sar_branch.h"

#include <cstdint>
#include <string>
#include <vector>

#include "imagematch/biossar/tlv2xml.h"
#include "imagematch/files/file_helpers.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/package/package_extraction.h"
#include "imagematch/registry/registry_access.h"
#include "imagematch/registry/registry_paths.h"
#include "imagematch/selection/record_text.h"
#include "imagematch/state/globals.h"
#include "imagematch/text/text_rules.h"
#include "imagematch/tools/tool_runner.h"
#include "os/file.h"
#include "os/session.h"

namespace imagematch {

namespace {

// True when the active console session is the services session or there is none, so no user
// session exists to run the tool in.
bool nobodyLoggedOn() {
  const std::uint32_t session = os::activeConsoleSessionId();
  return session == os::kServicesSessionId || session == os::kNoConsoleSession;
}

}  // namespace

bool XmlToBiosOtaImage(const PathSet& paths) {
  // A missing or unreadable count is created as 0 and used as 0, so a first run starts with the
  // full budget.
  std::int32_t count = 0;
  if (GetRegKeyNumber(kServiceKey, kBiosSarTryCountValue, count) != 0) {
    logDetail("Value does not exist or unknow error. Creating default value.");
    if (SetRegKeyDword(kServiceKey, kBiosSarTryCountValue, 0) != ERROR_SUCCESS) {
      logError("Error creating registry value.");
      return false;
    }
    logDetail("Default value created successfully.");
    count = 0;
  }
  logDetail("The last biosSarTryCount = %d", count);
  // With a budget of 3, counts 0, 1 and 2 allow a try and are raised to 1, 2 and 3; at 3 every
  // later call stops here until biosSarBranch resets the count.
  if (count >= kBiosSarTryBudget) {
    logError("BiosSarTryCount greater than 3,return false");
    return false;
  }
  // Nobody to run the tool for: this try never started, so it does not use up the budget.
  if (nobodyLoggedOn()) {
    logError("GetCurrentSessionId returns 0. no-one logged in\n");
    logError("xml to img failed");
    return false;
  }
  // The count rises before the build: a build that fails and a flash the modem does not
  // take both use up an attempt.
  if (SetRegKeyDword(kServiceKey, kBiosSarTryCountValue, static_cast<DWORD>(count + 1)) != ERROR_SUCCESS) {
    logError("Error setting biosSarTryCount value.");
    return false;
  }
  // Checked after the count was raised, so a missing tool also uses up an attempt.
  if (!pathExists(paths.fsImageTool)) {
    logError("mkfs.jffs2.exe not exist");
    return false;
  }

  // The data folder matches the SarData folder tlv2xml writes under the same BIOS SAR folder; the
  // logged command line is only a record, and the run below uses the argument list.
  const std::string dataFolder = paths.biosSarFolder() + "SarData";
  const std::string image = paths.biosSarFolder() + kBiosOtaImageName;
  logDetail("The cmdline: %s", (paths.fsImageTool + " -d " + dataFolder + " -o " + image +
                                " -n -s 0x1000 -e 0x40000").c_str());
  // An image left from an earlier build must not pass for this one.
  os::removeFile(wide(image));
  // The tool is given file-system paths: it knows nothing of the library's path notation.
  const std::vector<std::string> arguments = {"-d", os::hostPath(dataFolder), "-o", os::hostPath(image),
                                              "-n", "-s", "0x1000", "-e", "0x40000"};
  // Starts non-zero so that only a 0 reported by the run counts as success.
  DWORD exitCode = 1;
  if (!runToolInUserSession(paths.fsImageTool, arguments, &exitCode)) {
    logError("xml to img failed");
    return false;
  }
  const os::FileInfo built = os::fileInfo(wide(image));
  // A zero exit code is not enough: the image must be a non-empty file, and the earlier removal
  // makes sure it comes from this run.
  if (exitCode != 0 || !built.exists || built.isDirectory || built.size == 0) {
    logError("xml to img failed");
    logDetail("mkfs.jffs2.exe exit code = %lu, BIOS_OTA.img size = %llu", static_cast<unsigned long>(exitCode),
              static_cast<unsigned long long>(built.size));
    return false;
  }
  return true;
}

// Returns 1 only when the image was built and copied; every skipped step and every failure returns
// 0.
int biosSarBranch(const PathSet& paths, const FwUpdateInfo& info) {
  const std::string extension = paths.programFolder + kExtensionPackageName;
  if (!pathExists(extension)) {
    logError("The extension function file is not exist, no need do this check");
    return 0;
  }
  logDetail("Unzip extensionfunction.flz begin.");
  if (!extract(paths.programFolder, extension)) {
    logError("Unzip extensionfunction.flz error ");
    return 0;
  }

  logDetail("BiosSarUpdate=%d\n", info.BiosSarUpdate);
  if (info.BiosSarUpdate != 1) return 0;
  logDetail("BiosSarUpdate is 1");

  if (!pathExists(paths.installRoot + kBiosSarPackagePath)) {
    logError("bios_zar.flz not exist");
    return 0;
  }
  // The old folder is removed first so files from an earlier package cannot mix with the new ones.
  if (pathExists(paths.biosSarFolder())) deleteFolder(paths.biosSarFolder());
  logDetail("Unzip bios_sar.flz begin.");
  if (!UnzipPackage(paths.installRoot + "bios_sar\\", "bios_sar.flz", paths.switchFolder, "BiosSarData")) {
    logError("Unzip bios_sar.flz error ");
    return 0;
  }
  logDetail("Unzip bios_sar.flz OK.");
  logDetail("Unzip bios_sar.flz end.");

  if (!g_bOobeAllowed || g_strFwUpdateOption == "no") return 0;

  if (tlv2xml(paths.biosSarFolder()) != 0) {
    logDetail("tlv to xml failed");
    return 0;
  }
  const std::string version = lastTlvCollection().sarTableVersion;

  std::string stored;
  // A missing stored version is created from the current one, so the comparison below is equal and
  // the try count is kept.
  if (GetRegKeyValue(kServiceKey, kPreBiosSarVersionValue, stored) != 0) {
    logDetail(" preBiosSarVersion Value does not exist or unknow error. Creating new.");
    if (SetRegKeyValueEx(kServiceKey, kPreBiosSarVersionValue, version) != 0) {
      logError("Error creating registry value.");
      return 0;
    }
    stored = version;
  }
  // A new table version starts with a fresh budget.
  if (!equalsIgnoreCase(version, stored)) {
    SetRegKeyDword(kServiceKey, kBiosSarTryCountValue, 0);
    SetRegKeyValueEx(kServiceKey, kPreBiosSarVersionValue, version);
  }
  // Both reported versions matching, ignoring case, means nothing is flashed, and the count is
  // cleared.
  if (equalsIgnoreCase(version, recordText(info.BodySarVersion)) &&
      equalsIgnoreCase(version, recordText(info.TasVersion))) {
    if (SetRegKeyDword(kServiceKey, kBiosSarTryCountValue, 0) != ERROR_SUCCESS) logError("Error creating registry value.");
    logDetail("Same version: %s", version.c_str());
    return 0;
  }

  if (!XmlToBiosOtaImage(paths)) {
    logError("Generate BIOS_OTA.img Failed");
    return 0;
  }

  const std::string destination = paths.flashFolder + kBiosOtaImageName;
  const std::string source = paths.biosSarFolder() + kBiosOtaImageName;
  logDetail("%s", destination.c_str());
  logDetail("%s", source.c_str());
  if (os::copyFile(wide(source), wide(destination), true) != ERROR_SUCCESS) {
    logError("Copy BIOS_OTA error");
    return 0;
  }
  logDetail("CopyToFlash BIOS_OTA:");
  g_strFlashTypes += ";BIOS_OTA;";
  logDetail("%s", source.c_str());
  return 1;
}

}  // namespace imagematch
