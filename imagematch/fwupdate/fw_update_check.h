#pragma once
// The flash decision: from the record, the tables and the packages, which firmware, carrier,
// OEM, SAR-antenna, BIOS SAR and preloader images the modem must be flashed with, laid out in
// the flash folder with the rewritten scatter file and the download agent.
#include <string>

#include "common/fw_update_info.h"
#include "imagematch/paths/path_set.h"

namespace imagematch {

// True when the flash folder is ready to be flashed. The folder starts every call empty; it is
// removed when nothing was prepared or when what was prepared must not be flashed.
bool isFwUpdateCheck(const PathSet& paths, const FwUpdateInfo* info, const int* modemFeatureFlag);

}  // namespace imagematch
