#pragma once
// The SAR-antenna (DEV_OTA) branch of the flash decision: unpacking the SAR-antenna package in
// update mode, the identifier the image is chosen by (with the ISED TA-SAR +1 rule) and the
// four modes that copy "DEV_OTA.img" into the flash folder.
#include <string>

#include "common/fw_update_info.h"
#include "imagematch/paths/path_set.h"
#include "imagematch/tables/sar_image_table.h"

namespace imagematch {

inline constexpr const char* kSarAntPackageName = "cvwwanConfig.flz";
inline constexpr const char* kDevOtaTarget = "DEV_OTA.img";
// The package is unpacked here first and only replaces "SarAntData" once it unpacked whole.
inline constexpr const char* kSarAntStagingName = "SarAntDataNew";

// 1 when "DEV_OTA.img" was copied. A null flag counts as 0.
int sarAntBranch(const PathSet& paths, const FwUpdateInfo& info, const int* modemFeatureFlag);

int SarAntUpdate(const PathSet& paths, const FwUpdateInfo& info, const std::string& regulatory);
int SarAntSwitch(const PathSet& paths, const FwUpdateInfo& info, const std::string& regulatory);
int SarAntRecovery(const PathSet& paths, const FwUpdateInfo& info, const std::string& regulatory);
int SarAntRollBack(const PathSet& paths, const FwUpdateInfo& info, const std::string& regulatory);

// 1 when the image (its version differs from the modem's ignoring case) was copied.
int DevOtaCopyToFlash(const PathSet& paths, const SarAntImage& image, const std::string& modemVersion);

}  // namespace imagematch
