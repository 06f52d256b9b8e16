#pragma once
// The firmware branch of the flash decision: module replacement and recovery, the PCI
// subsystem, the gates, and the four modes that choose the OEM and carrier images and copy
// those that differ from what the modem carries into the flash folder.
#include <string>

#include "common/fw_update_info.h"
#include "imagematch/paths/path_set.h"

namespace imagematch {

inline constexpr const char* kOemOtaTarget = "OEM_OTA.img";
inline constexpr const char* kOpOtaTarget = "OP_OTA.img";
inline constexpr const char* kPackageInfoName = "FwPackageInfo.xml";

// One run of the firmware branch.
struct FwSelection {
  const PathSet& paths;
  const FwUpdateInfo& info;
  // Set when an image that was to be flashed could not be copied: the flash folder then holds
  // a partial set and must not be flashed.
  bool copyFailed = false;

  std::string packageDataFolder() const { return paths.firmwareDataFolder(); }
  std::string packageInfoPath() const { return paths.firmwareDataFolder() + kPackageInfoName; }
};

// The modem's module type from its `Modem` version: the number after "EXT" (1 when none
// follows), 0 without "EXT".
int moduleTypeOf(const std::string& modemVersion);
// The version without its "_EXT<n>" tail (cut at the character before "EXT").
std::string modemVersionWithoutExt(const std::string& modemVersion);

int FwModeCheck(FwSelection& run);
int FwUpdate(FwSelection& run);
int FwSwitch(FwSelection& run);
int FwRecovery(FwSelection& run);
int FwRollBack(FwSelection& run);

// 1 when "OEM_OTA.img" was copied; the switch-table file name goes to `switchTable`.
int OemOtaCopyToFlash(FwSelection& run, const std::string& custModel, const std::string& currentOemVersion,
                      std::string& switchTable);
// 1 when at least one of the AP, MD and OP images was copied.
int PackageCopyToFlash(FwSelection& run, const std::string& carrier);

}  // namespace imagematch
