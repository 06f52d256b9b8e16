/*
 * Picks the SAR-antenna (DEV_OTA) image for the configuration ID and regulatory region, and stages
 * it in the flash folder. sarAntBranch drives it. In update mode it first swaps in the unpacked
 * SAR-antenna package and reinitialises parameters. It then checks the permission globals, takes
 * the configuration ID from the registry, may raise its last group for one manufacturer, maps the
 * MCC to a region and dispatches on the mode. Each mode finds the image row in the mapping table,
 * and DevOtaCopyToFlash copies the image when its version differs, adding its type to the global
 * flash-type list.
 */
#include "imagematch/sar/sar_ant_branch.h"

#include "imagematch/checks/init_parameter.h"
#include "imagematch/files/file_helpers.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/package/package_extraction.h"
#include "imagematch/registry/registry_access.h"
#include "imagematch/registry/registry_paths.h"
#include "imagematch/sar/wwan_config_id.h"
#include "imagematch/selection/folder_swap.h"
#include "imagematch/selection/record_text.h"
#include "imagematch/state/globals.h"
#include "imagematch/tables/region_table.h"
#include "imagematch/tables/table_names.h"
#include "imagematch/text/compare.h"
#include "imagematch/text/text_rules.h"
#include "os/file.h"

namespace imagematch {

namespace {

// Recovery and rollback compare against this instead of the modem's version, so the image is
// copied unless its own version is "0xffff".
constexpr const char* kForcedVersion = "0xffff";

std::string mappingTable(const PathSet& paths) { return paths.sarAntFolder() + kWwanMappingTableName; }

// Unpacks the SAR-antenna package into a staging folder and puts it in the place of the
// SAR-antenna folder only when it unpacked whole: a missing or damaged package keeps the
// tables the last good package brought.
bool unpackSarAntPackage(const PathSet& paths) {
  const std::string staging = paths.switchFolder + kSarAntStagingName;
  logDetail("Unzip wwanconfig.flz begin.");
  const bool unpacked = UnzipPackage(paths.firmwareFolder, kSarAntPackageName, paths.switchFolder, kSarAntStagingName);
  // replaceFolder runs only after a whole unpack; on either failure the staging folder is removed.
  if (!unpacked || !replaceFolder(paths.sarAntFolder(), staging)) {
    if (pathExists(staging)) deleteFolder(staging);
    logError("Unzip wwanconfig.flz error ");
    return false;
  }
  logDetail("Unzip wwanconfig.flz OK.");
  logDetail("Unzip wwanconfig.flz end.");
  return true;
}

// The modes that look the image up for the identifier and the region and copy it when its
// version differs from `modemVersion`.
int copyImageFor(const PathSet& paths, const std::string& regulatory, const std::string& modemVersion) {
  SarAntImage image;
  // 0 when the mapping table has no row for the global configuration ID and this region.
  if (!getCfgPkInfo(mappingTable(paths), g_strWWANConfigID, regulatory, image)) return 0;
  return DevOtaCopyToFlash(paths, image, modemVersion);
}

void applyTaSarRaise(const char* supportLine) {
  // An ID without a "." is left as it is.
  if (g_strWWANConfigID.find('.') == std::string::npos) {
    logDetail("g_strWWANConfigID: %s", g_strWWANConfigID.c_str());
    return;
  }
  logDetail("%s", supportLine);
  g_strWWANConfigID = raiseLastGroup(g_strWWANConfigID, 1);
  logDetail("The WwanConfigID of plusing 1 : %s", g_strWWANConfigID.c_str());
}

}  // namespace

int DevOtaCopyToFlash(const PathSet& paths, const SarAntImage& image, const std::string& modemVersion) {
  // Versions that are equal ignoring case leave nothing to copy.
  if (CompareNoCase(image.ver, modemVersion)) {
    logDetail("DEV_OTA version equal.");
    return 0;
  }
  const std::string destination = paths.flashFolder + kDevOtaTarget;
  const std::string source = paths.sarAntFolder() + image.file;
  logDetail("%s", destination.c_str());
  logDetail("%s", source.c_str());
  // An empty file name in the row counts as a copy error, as does a failed copy; both return 0 and
  // add no type.
  if (image.file.empty() || os::copyFile(wide(source), wide(destination), true) != ERROR_SUCCESS) {
    logError("Copy DEV_OTA error");
    return 0;
  }
  logDetail("CopyToFlash DEV_OTA:");
  logDetail("%s", source.c_str());
  // The type goes in wrapped in ";", so type "SAR" appends ";SAR;" to the list.
  g_strFlashTypes += ";" + image.type + ";";
  return 1;
}

int SarAntUpdate(const PathSet& paths, const FwUpdateInfo& info, const std::string& regulatory) {
  logDetail("SarAntUpdate enter");
  // Update and switch compare against the version in the update info's SarAnt record.
  const int result = copyImageFor(paths, regulatory, recordText(info.SarAnt));
  logDetail("SarAntUpdate end");
  return result;
}

int SarAntSwitch(const PathSet& paths, const FwUpdateInfo& info, const std::string& regulatory) {
  logDetail("SarAntSwitch enter.");
  const int result = copyImageFor(paths, regulatory, recordText(info.SarAnt));
  logDetail("SarAntSwitch end.");
  return result;
}

int SarAntRecovery(const PathSet& paths, const FwUpdateInfo& /*info*/, const std::string& regulatory) {
  logDetail("SarAntRecovery enter.");
  const int result = copyImageFor(paths, regulatory, kForcedVersion);
  logDetail("SarAntRecovery end.");
  return result;
}

int SarAntRollBack(const PathSet& paths, const FwUpdateInfo& /*info*/, const std::string& regulatory) {
  logDetail("SarAntRollBack enter.");
  // Rollback goes on only when restoreFromBackup succeeds.
  if (!restoreFromBackup(paths.sarAntFolder(), paths.sarAntBackupFolder())) {
    logError("SarAntData and SarAntDatabk dir no exist,exit");
    logDetail("SarAntRollBack end.");
    return 0;
  }
  logDetail("SarAnt RollBack Flsh Data begin");
  const int result = copyImageFor(paths, regulatory, kForcedVersion);
  logDetail("SarAntRollBack end.");
  return result;
}

int sarAntBranch(const PathSet& paths, const FwUpdateInfo& info, const int* modemFeatureFlag) {
  if (info.SarAntUpdateMode == SarAntUpdateMode::SarAntUpdate) {
    // A failed unpack ends the branch with 0 before any permission check, while a failed parameter
    // init is only logged.
    if (!unpackSarAntPackage(paths)) return 0;
    if (initParameter(paths) == 0) logDetail("InitParameter WwanConfigID error.");
  }
  if (!g_bOobeAllowed || !g_bSimAllowed || g_strFwUpdateOption == "no") return 0;

  std::string registryId;
  // A readable registry ID replaces the one from init; the unraised copy is kept so the ID can
  // fall back to it below.
  if (GetRegisterWwanConfigID(registryId)) g_strWWANConfigID = registryId;
  const std::string unraised = g_strWWANConfigID;
  if (g_strWWANConfigID.empty()) {
    logError("DEV_OTA WwanDeviceConfigID is null, not Flash DEV_OTA");
    return 0;
  }

  // A null flag pointer counts as flag 0.
  const int flag = modemFeatureFlag ? *modemFeatureFlag : 0;
  if (modemFeatureFlag)
    logDetail("Modem Feature Flag : %d", flag);
  else
    logDetail("There is no Modem Feature Flag.");

  std::string manufacturer;
  if (GetRegKeyValue(kBiosKey, kSystemManufacturerValue, manufacturer) == 0)
    logDetail("Register SystemManufacturer: %s", manufacturer.c_str());
  // The manufacturer is compared upper-cased; one that cannot be read stays empty and skips the
  // raise.
  manufacturer = toUpper(manufacturer);
  if (manufacturer == "QZ" || manufacturer == "QZ INC.") {
    const bool below = isVersionBelowTaSarThreshold(g_strTargetMdVersion);
    // Below the threshold the raise is skipped unless the target version is empty and the flag is
    // non-zero; at or above it, the ID is raised whenever it holds a ".".
    if (below && (!g_strTargetMdVersion.empty() || flag == 0)) {
      logDetail("The Fw version to be flahsed is smaller than 29.19.07,WWANConfigID doesn't need to add 1.");
    } else if (below) {
      applyTaSarRaise("It detects that the Fw version supports the ISED TASAR switch,WWANConfigID need to add 1.");
    } else {
      applyTaSarRaise(
          "It detects that the Fw version to be flahsed supports the ISED TASAR switch,WWANConfigID need to add 1.");
    }
  }

  std::string regulatory;
  const std::string regmcc = recordText(info.Regmcc);
  if (!regmcc.empty()) {
    const int found = getRegulatoryByMcc(paths.sarAntFolder() + kRegionTableName, regmcc, regulatory);
    // A failed lookup is only logged; the region may stay empty, and the lookups below then use it
    // empty.
    if (found == kRegionNone || regulatory.empty()) logError("Get Regulatory via mcc error. MCC = %s", regmcc.c_str());
  } else {
    logDetail("mcc is null");
  }

  // A raised identifier without an image row of its own goes back to the unraised one.
  SarAntImage probe;
  if (!getCfgPkInfo(mappingTable(paths), g_strWWANConfigID, regulatory, probe)) g_strWWANConfigID = unraised;

  // Any other mode value returns 0.
  switch (info.SarAntUpdateMode) {
    case SarAntUpdateMode::SarAntUpdate:
      return SarAntUpdate(paths, info, regulatory);
    case SarAntUpdateMode::SarAntSwitch:
      return SarAntSwitch(paths, info, regulatory);
    case SarAntUpdateMode::SarAntRecovery:
      return SarAntRecovery(paths, info, regulatory);
    case SarAntUpdateMode::SarAntRollback:
      return SarAntRollBack(paths, info, regulatory);
    default:
      return 0;
  }
}

}  // namespace imagematch
