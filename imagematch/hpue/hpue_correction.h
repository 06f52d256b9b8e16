#pragma once
// Which HPUE band actions apply in the region of an MCC.
#include "imagematch/paths/path_set.h"

namespace imagematch {

// The HPUEFunctionCorrection export: with both outputs given, zeroes the ten slots, sets the
// count to 5 and fills the five band slots; null outputs: result 0, nothing written.
int hpueFunctionCorrection(const PathSet& paths, const char* mcc, int* actions, int* count);

}  // namespace imagematch
