/*
 * FwModeCheck works out module replacement, the recovery flag and the PCI subsystem ID, unpacks
 * the firmware package when needed, applies the gates and runs one of the four modes. Each mode
 * first lets OemOtaCopyToFlash copy the OEM image and hand back the carrier switch table's name.
 * It then chooses a carrier and lets PackageCopyToFlash copy the AP, MD and OP images whose
 * versions differ. Globals carry the subsystem, recovery and option state and the list of flashed
 * types. FwSelection::copyFailed makes each mode return 0 as soon as a copy fails.
 */
#include "imagematch/selection/fw_selection.h"

#include "imagematch/description/package_description.h"
#include "imagematch/files/file_helpers.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/package/package_extraction.h"
#include "imagematch/pci/modem_subsystem.h"
#include "imagematch/preloader/preloader.h"
#include "imagematch/registry/registry_access.h"
#include "imagematch/registry/registry_paths.h"
#include "imagematch/selection/folder_swap.h"
#include "imagematch/selection/record_text.h"
#include "imagematch/state/globals.h"
#include "imagematch/tables/carrier_switch_table.h"
#include "imagematch/text/compare.h"
#include "imagematch/text/text_rules.h"
#include "os/file.h"

namespace imagematch {

namespace {

// The version that never equals an image's, so the image is always copied.
constexpr const char* kForcedVersion = "0xffff";
// A device subsystem whose first four characters match one of these keeps a stored 8-character
// registry ID instead of its own.
constexpr const char* kBaseSubsystems[] = {"3500", "3501", "3550"};

// "force" makes every version comparison below count as different. FwModeCheck turns it back to
// "auto" in every mode but update.
bool forced() { return g_strFwUpdateOption == "force"; }

// Ids below 2 give an empty text, which callers turn into "default": 0 or 1 → "" → "default", 7 →
// "7".
std::string carrierText(std::int32_t id) { return id >= 2 ? std::to_string(id) : std::string(); }

// The carrier the SIM selects in the package's switch table: by ICCID range, else by MCC+MNC.
enum class SimLookup { Found, NoMccMnc, Malformed };
// The ICCID lookup counts only when it returns 1. Otherwise MCC and MNC are joined, e.g. "460" and
// "01" give "46001". NoMccMnc means both fields were empty.
SimLookup carrierFromSim(const FwSelection& run, const std::string& switchTable, std::string& carrier) {
  const std::string table = run.packageDataFolder() + switchTable;
  if (GetCarrierIdByIccid(recordText(run.info.NextIccid), table, carrier) == 1) return SimLookup::Found;
  logError("GetCarrierIdIccid error");
  const std::string mccmnc = recordText(run.info.mcc) + recordText(run.info.mnc);
  if (mccmnc.empty()) return SimLookup::NoMccMnc;
  if (GetCarrierIdByMccmnc(mccmnc, table, carrier) == 0) {
    logError("FwSwitchTable format error");
    return SimLookup::Malformed;
  }
  return SimLookup::Found;
}

// The automatic carrier choice of update and recovery: the SIM's carrier, or the modem's
// current one when the SIM gives no MCC+MNC. False when the switch table is malformed.
bool automaticCarrier(const FwSelection& run, const std::string& switchTable, std::string& carrier) {
  // An empty table name is not an error here: the carrier is left as passed in, and the callers'
  // empty carrier becomes "default".
  if (switchTable.empty()) {
    logError("FwSwitchTable is null");
    return true;
  }
  switch (carrierFromSim(run, switchTable, carrier)) {
    case SimLookup::Found:
      return true;
    case SimLookup::NoMccMnc:
      carrier = carrierText(run.info.CurCarrierID);
      return true;
    case SimLookup::Malformed:
      break;
  }
  return false;
}

bool copyImageFile(const std::string& source, const std::string& destination) {
  return os::fileInfo(wide(source)).exists && !os::fileInfo(wide(source)).isDirectory &&
         os::copyFile(wide(source), wide(destination), true) == ERROR_SUCCESS;
}

bool copyImageFolder(const std::string& source, const std::string& destination) {
  // The source folder's files go straight into the flash folder; CopyFileInDir takes the
  // destination first.
  return os::directoryExists(wide(source)) && CopyFileInDir(destination, source);
}

// Each type gets its own pair of ";", so "AP" then "MD" adds ";AP;;MD;" to whatever the list
// already holds.
void appendType(const std::string& type) { g_strFlashTypes += ";" + type + ";"; }

// The preloader of the AP image: IsFlashAPPreload, and when it finds no usable preloader the
// subsystem's own file of the preloader folder. False when a loader image could not be copied.
bool copyPreloader(FwSelection& run, const CarrierImageRecord& record, const std::string& modemVersion) {
  // A missing preloader folder means success. A nonzero IsFlashAPPreload has handled the
  // preloader. Otherwise the fallback is "<preloaderFolder>_<subsystem>.bin" in that folder, e.g.
  // "PL\PL_35001234.bin", and its absence is not an error. The failed flag decides the result
  // unless the fallback copy itself fails.
  const std::string folder = run.packageDataFolder() + record.preloaderFolder + "\\";
  if (!os::directoryExists(wide(folder))) return true;
  bool failed = false;
  if (IsFlashAPPreload(run.paths, record, folder, modemVersion, &failed) != 0) return !failed;
  const std::string source = folder + record.preloaderFolder + "_" + g_strSubsysID + ".bin";
  if (!pathExists(source)) return !failed;
  const std::string destination = run.paths.flashFolder + kPreloaderTarget;
  logDetail("%s", destination.c_str());
  logDetail("%s", source.c_str());
  logDetail("CopyToFlash PreloaderBin:");
  if (os::copyFile(wide(source), wide(destination), true) != ERROR_SUCCESS) {
    logError("Copy preloader file error");
    return false;
  }
  logDetail("Copy preloader file success.");
  // Only a preloader that is in the flash folder may stay marked for download.
  g_bBurnPreloader = true;
  return !failed;
}

}  // namespace

// The first "EXT" counts: "29.19.07_EXT2" → 2, "29.19.07_EXT" → 1, no "EXT" → 0.
int moduleTypeOf(const std::string& modemVersion) {
  const std::size_t ext = modemVersion.find("EXT");
  if (ext == std::string::npos) return 0;
  const std::string rest = modemVersion.substr(ext + 3);
  return rest.empty() ? 1 : parseDecimal(rest);
}

std::string modemVersionWithoutExt(const std::string& modemVersion) {
  const std::size_t ext = modemVersion.find("EXT");
  if (ext == std::string::npos) return modemVersion;
  // The character before "EXT" is dropped too, so "29.19.07_EXT2" becomes "29.19.07"; "EXT" at the
  // start leaves "".
  return modemVersion.substr(0, ext == 0 ? 0 : ext - 1);
}

int OemOtaCopyToFlash(FwSelection& run, const std::string& custModel, const std::string& currentOemVersion,
                      std::string& switchTable) {
  const std::string subsystem = g_bSubsysInPackage ? g_strSubsysID : std::string("default");
  OemImageRecord record;
  if (GetOemOtaByCustModel(subsystem, custModel, run.packageInfoPath(), record) == kLookupNotFound) {
    logError("Get OemOta By CustModel Erorr");
    return 0;
  }
  // The switch table is handed out before the version check, so callers get it even when the OEM
  // image is equal and not copied. A current version of kForcedVersion makes the check fail and
  // forces the copy.
  switchTable = record.switchTable;
  if (CompareNoCase(record.image.ver, currentOemVersion) && !forced()) {
    logDetail("OEM_OTA version equal");
    return 0;
  }
  const std::string source = run.packageDataFolder() + record.image.file;
  // An empty file name or a failed copy marks the run failed; every mode returns 0 right after
  // this call when it is set.
  if (record.image.file.empty() || !copyImageFile(source, run.paths.flashFolder + kOemOtaTarget)) {
    logError("%s", source.c_str());
    run.copyFailed = true;
    return 0;
  }
  logDetail("CopyToFlash OEM_OTA: %s", source.c_str());
  appendType(record.image.type);
  return 1;
}

int PackageCopyToFlash(FwSelection& run, const std::string& carrier) {
  const FwUpdateInfo& info = run.info;
  g_bBurnPreloader = true;
  // Only recovery without the subsystem in the package uses the "default" row; otherwise the
  // current subsystem ID is used, even when empty.
  const std::string subsystem =
      (info.FwUpdateMode == FwUpdateMode::FwRecovery && !g_bSubsysInPackage) ? std::string("default") : g_strSubsysID;
  CarrierImageRecord record;
  if (GetCarrierNvmFls(subsystem, carrier, run.packageInfoPath(), record) == kLookupNotFound) {
    logError("strMapCarrierid");
    return 0;
  }
  logDetail("Carrier id: %s", carrier.c_str());

  int copied = 0;
  const std::string modemVersion = modemVersionWithoutExt(recordText(info.Modem));
  // AP is copied when its version differs ignoring case, when forced, or in recovery. A failed AP
  // or preloader copy returns 0 at once, so MD and OP are never considered.
  if (!CompareNoCase(record.ap.ver, recordText(info.AP)) || forced() || g_bFwRecovery) {
    const std::string source = run.packageDataFolder() + record.ap.file;
    if (record.ap.file.empty() || !copyImageFolder(source, run.paths.flashFolder)) {
      logError("%s", source.c_str());
      run.copyFailed = true;
      return 0;
    }
    logDetail("CopyToFlash AP: %s", source.c_str());
    if (!copyPreloader(run, record, modemVersion)) {
      run.copyFailed = true;
      return 0;
    }
    appendType(record.ap.type);
    copied = 1;
  } else {
    logDetail("AP version equal");
  }

  g_strTargetMdVersion = record.md.ver;
  // The modem version is compared without its EXT tail. A package type other than the module type
  // forces the MD image even when versions match. The target MD version above is recorded either
  // way.
  if (!CompareNoCase(record.md.ver, modemVersion) || forced() || g_iPackageType != g_iModuleType) {
    const std::string source = run.packageDataFolder() + record.md.file;
    if (record.md.file.empty() || !copyImageFolder(source, run.paths.flashFolder)) {
      logError("%s", source.c_str());
      run.copyFailed = true;
      return 0;
    }
    logDetail("CopyToFlash MD: %s", source.c_str());
    appendType(record.md.type);
    copied = 1;
  } else {
    logDetail("Modem version equal");
  }

  if (!CompareNoCase(record.op.ver, recordText(info.OP_OTA)) || forced()) {
    const std::string source = run.packageDataFolder() + record.op.file;
    if (record.op.file.empty() || !copyImageFile(source, run.paths.flashFolder + kOpOtaTarget)) {
      logError("%s", source.c_str());
      run.copyFailed = true;
      return 0;
    }
    logDetail("CopyToFlash OP_OTA: %s", source.c_str());
    appendType(record.op.type);
    copied = 1;
  } else {
    logDetail("OP_OTA version equal");
    if (!copied) logDetail("Package not copy to FlashData");
  }
  return copied;
}

int FwUpdate(FwSelection& run) {
  const FwUpdateInfo& info = run.info;
  logDetail("FwUpdate enter.");
  std::string switchTable;
  const int oem = OemOtaCopyToFlash(run, g_strCustModel, recordText(info.OEM_OTA), switchTable);
  if (run.copyFailed) return 0;

  std::string carrier;
  // Lock mode wins. AutoMode 0 keeps the current carrier and 1 asks the SIM; any other value
  // leaves the carrier empty, i.e. "default". A malformed switch table returns 0 even when the OEM
  // image was copied.
  if (info.LockMode == 1) {
    carrier = carrierText(info.LockCarrierID);
  } else if (info.AutoMode == 0) {
    carrier = carrierText(info.CurCarrierID);
  } else if (info.AutoMode == 1) {
    if (!automaticCarrier(run, switchTable, carrier)) return 0;
  }
  if (carrier.empty()) carrier = "default";
  // Both steps run: a changed OEM image does not stop the AP, MD and OP decisions.
  const int package = PackageCopyToFlash(run, carrier);
  return (oem || package) ? 1 : 0;
}

int FwSwitch(FwSelection& run) {
  const FwUpdateInfo& info = run.info;
  logDetail("FwSwitch enter.");
  std::string arrived;
  std::string updateResult;
  // The eSIM update runs first, and only when the driver key's "eSIM_file_arrive" is "1".
  GetRegKeyValue(kDriverKey, "eSIM_file_arrive", arrived);
  GetRegKeyValue(kDriverKey, "eSIM_Update_Result", updateResult);
  if (arrived == "1") eSIMUpdate(run.paths);

  std::string switchTable;
  const int oem = OemOtaCopyToFlash(run, g_strCustModel, recordText(info.OEM_OTA), switchTable);
  if (run.copyFailed) return 0;
  // Switching needs a switch table, so a model without one ends here with 0 even if the OEM image
  // was copied.
  if (switchTable.empty()) {
    logError("%s", g_strCustModel.c_str());
    return 0;
  }

  std::string carrier;
  if (info.LockMode == 1) {
    carrier = carrierText(info.LockCarrierID);
  } else if (info.AutoMode == 0) {
    logDetail("Prohibit Switch(AutoMode=0)");
    return 0;
  } else if (info.AutoMode == 1) {
    // Unlike update, a SIM without MCC+MNC cannot fall back to the current carrier, and a mode
    // other than lock or AutoMode 0/1 is an error.
    switch (carrierFromSim(run, switchTable, carrier)) {
      case SimLookup::Found:
        break;
      case SimLookup::NoMccMnc:
        logError("mccmnc is null,can not FwSwitch");
        return 0;
      case SimLookup::Malformed:
        return 0;
    }
  } else {
    logError("LockMode or AutoMode error");
    return 0;
  }
  if (carrier.empty()) carrier = "default";
  const int package = PackageCopyToFlash(run, carrier);
  return (oem || package) ? 1 : 0;
}

int FwRecovery(FwSelection& run) {
  const FwUpdateInfo& info = run.info;
  logDetail("Recovery Flash Data begin");
  int oem = 0;
  std::string switchTable;
  // The OEM image is considered only when recovery was detected; without the subsystem in the
  // package, the forced version always copies it. Without the recovery flag the switch table stays
  // empty, so the carrier ends as "default".
  if (g_bFwRecovery) {
    oem = OemOtaCopyToFlash(run, g_strCustModel, g_bSubsysInPackage ? recordText(info.OEM_OTA) : kForcedVersion,
                            switchTable);
    if (run.copyFailed) return 0;
    if (switchTable.empty()) {
      logError("strSwitchtable is null");
      return oem;
    }
  }
  std::string carrier;
  if (g_bSubsysInPackage) {
    if (!automaticCarrier(run, switchTable, carrier)) return 0;
  }
  if (carrier.empty()) carrier = "default";
  // An OEM image copied above is part of the recovery set: it is not dropped because the
  // carrier images happen to be equal.
  const int package = PackageCopyToFlash(run, carrier);
  return (oem || package) ? 1 : 0;
}

int FwRollBack(FwSelection& run) {
  const std::string folder = run.packageDataFolder();
  // The backup sits beside the data folder: "…\FirmwareData\" loses its last character and becomes
  // "…\FirmwareDatabk\".
  const std::string backup = folder.substr(0, folder.size() - 1) + "bk\\";
  if (!restoreFromBackup(folder, backup)) {
    logError("FirmwareData and FirmwareDatabk dir no exist,exit");
    return 0;
  }
  logDetail("Rollback Flash Data begin");
  std::string switchTable;
  const int oem = OemOtaCopyToFlash(run, g_strCustModel, kForcedVersion, switchTable);
  if (run.copyFailed) return 0;
  if (switchTable.empty()) {
    logError("strSwitchtable is null");
    return 0;
  }
  const int package = PackageCopyToFlash(run, "default");
  return (oem || package) ? 1 : 0;
}

int FwModeCheck(FwSelection& run) {
  const FwUpdateInfo& info = run.info;
  const std::int32_t mode = info.FwUpdateMode;
  // A module counts as replaced when the registry holds no IMEI or a different one. An empty IMEI
  // with empty AP and Modem versions turns on recovery.
  g_bModuleReplaced = false;

  const std::string imei = recordText(info.IMEINum);
  if (!imei.empty()) {
    std::string stored;
    if (GetRegKeyValue(kDriverKey, "IMEINum", stored) == 0) logDetail("Register IMEI: %s", stored.c_str());
    if (stored.empty()) {
      logDetail("Register IMEI Is Null.");
      g_bModuleReplaced = true;
    } else if (stored == imei) {
      logDetail("Current IMEI equql Reg IMEI.");
    } else {
      logDetail("Current IMEI Is not Null.");
      g_bModuleReplaced = true;
    }
  } else {
    logDetail("Current IMEI Is Null.");
    if (recordText(info.AP).empty() && recordText(info.Modem).empty()) {
      logDetail("g_bFwRecovery Is true.");
      g_bFwRecovery = true;
    }
  }

  g_strSubsysID.clear();
  if (forced() && mode != FwUpdateMode::FwUpdate) g_strFwUpdateOption = "auto";

  std::string nvm = toUpper(recordText(info.Subsysid));
  if (equalsIgnoreCase(nvm, "FFFFFFFF")) nvm.clear();
  std::string stored;
  if (GetRegKeyValue(kDriverKey, "SubsysID", stored) == 0)
    logDetail("Subsysid of Registry Key = %s", stored.c_str());
  const std::string device = modemPciSubsystemId();
  if (!device.empty()) logDetail("Subsysid of DM = %s", device.c_str());

  // An 8-character NVM subsystem wins. It is written to the registry only when the stored value is
  // not 8 characters, and a found device ID that differs turns on recovery. Otherwise an
  // 8-character device ID is used, unless a base device has a stored 8-character ID. In switch
  // mode, a stored ID that differs from the device clears recovery.
  if (nvm.size() == 8) {
    if (stored.size() != 8 && !equalsIgnoreCase(stored, nvm)) SetRegKeyValueEx(kDriverKey, "SubsysID", nvm);
    g_strSubsysID = nvm;
    // Only a device that was found can disagree with the NVM.
    if (!device.empty() && !equalsIgnoreCase(nvm, device)) g_bFwRecovery = true;
    logDetail("Subsysid of nvm = %s", nvm.c_str());
  } else if (device.size() == 8) {
    bool baseDevice = false;
    for (const char* base : kBaseSubsystems) baseDevice = baseDevice || device.compare(0, 4, base) == 0;
    if (baseDevice && stored.size() == 8) {
      g_strSubsysID = stored;
    } else {
      if (mode == FwUpdateMode::FwSwitch && stored.size() == 8 && !equalsIgnoreCase(stored, device))
        g_bFwRecovery = false;
      g_strSubsysID = device;
    }
  }

  // The package is unpacked only for an update or a replaced module; a failed unpack ends the
  // check with 0.
  if (mode == FwUpdateMode::FwUpdate || g_bModuleReplaced) {
    if (!imei.empty()) {
      logDetail("Set IMEINum to register.");
      SetRegKeyValueEx(kDriverKey, "IMEINum", imei);
    }
    if (!UnzipFwPackageFlz(run.paths)) return 0;
  }

  // An empty subsystem is still looked up outside recovery; in recovery it counts as not in the
  // package. This step only ever clears g_bSubsysInPackage.
  if (!g_strSubsysID.empty() || mode != FwUpdateMode::FwRecovery) {
    if (FindSubsysIdInPackage(g_strSubsysID, run.packageInfoPath()) == 1) {
      logDetail("FwPackageInfo.xml find the specified subsysID, subsysID = %s!", g_strSubsysID.c_str());
    } else {
      g_bSubsysInPackage = false;
      logDetail("FwPackageInfo.xml can't find the specified subsysID!");
    }
  } else {
    logDetail("Subsysid=\"GC\"");
    g_bSubsysInPackage = false;
  }

  // Flashing needs OOBE allowed and the SIM allowed unless recovering; the options "no" and
  // "factory_mode" skip it.
  if (!g_bOobeAllowed || (!g_bSimAllowed && !g_bFwRecovery) || g_strFwUpdateOption == "no" ||
      g_strFwUpdateOption == "factory_mode") {
    logDetail("No need update fw, skip to next step!");
    return 0;
  }

  // Update or a replaced module beats recovery, which beats the requested switch or rollback; any
  // other mode returns 0.
  if (mode == FwUpdateMode::FwUpdate || g_bModuleReplaced) return FwUpdate(run);
  if (mode == FwUpdateMode::FwRecovery || g_bFwRecovery) return FwRecovery(run);
  if (mode == FwUpdateMode::FwSwitch) return FwSwitch(run);
  if (mode == FwUpdateMode::FwRollback) return FwRollBack(run);
  return 0;
}

}  // namespace imagematch
