#pragma once
// The BIOS SAR branch of the flash decision: the SAR table the PC's BIOS delivers, converted
// to XML and packed into the flashable "BIOS_OTA.img", at most three image builds per table
// version.
#include "common/fw_update_info.h"
#include "imagematch/paths/path_set.h"

namespace imagematch {

inline constexpr const char* kExtensionPackageName = "ExtensionFunction.flz";
inline constexpr const char* kBiosSarPackagePath = "bios_sar\\bios_sar.flz";
inline constexpr const char* kBiosOtaImageName = "BIOS_OTA.img";
inline constexpr const char* kPreBiosSarVersionValue = "PreBiosSarVer";
inline constexpr const char* kBiosSarTryCountValue = "biosSarTryCount";
inline constexpr int kBiosSarTryBudget = 3;

// 1 when "BIOS_OTA.img" was copied into the flash folder.
int biosSarBranch(const PathSet& paths, const FwUpdateInfo& info);

// Builds "BIOS_OTA.img" from the BIOS SAR folder's "SarData" with the program folder's
// "mkfs.jffs2.exe". True only when the tool ran, exited with 0 and left a non-empty image.
// Every try counts against the budget except one that could not start because nobody is
// logged on.
bool XmlToBiosOtaImage(const PathSet& paths);

}  // namespace imagematch
