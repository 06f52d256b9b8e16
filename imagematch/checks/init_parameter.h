#pragma once
// Resolves this PC's WWAN device configuration identifier from the SKU table and stores it
// in the driver key, where the service and the SAR checks read it back.
#include "imagematch/paths/path_set.h"

namespace imagematch {

// 1 when the registry write succeeded (an empty identifier is written when none is found).
int initParameter(const PathSet& paths);

}  // namespace imagematch
