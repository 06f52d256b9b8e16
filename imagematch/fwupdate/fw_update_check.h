#pragma once
// The flash decision's frame: the per-call globals, the null-record guard and the flash
// folder, which starts every call empty and is removed when nothing was prepared.
#include "common/fw_update_info.h"
#include "imagematch/paths/path_set.h"

namespace imagematch {

bool isFwUpdateCheck(const PathSet& paths, const FwUpdateInfo* info, const int* modemFeatureFlag);

}  // namespace imagematch
