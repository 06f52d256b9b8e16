#pragma once
// Which SAR type and DB-offset switch the region the modem is registered in requires.
#include <string>

#include "imagematch/paths/path_set.h"

namespace imagematch {

// The SarSwitchCheck export: *sarType and *dbOffset are in/out (null: result 0, nothing
// written); a null MCC reads as empty and a null flag as 0.
int sarSwitchCheck(const PathSet& paths, const char* registeredMcc, int* sarType, int* dbOffset,
                   const int* modemFeatureFlag);

}  // namespace imagematch
