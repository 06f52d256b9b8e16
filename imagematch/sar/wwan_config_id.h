#pragma once
// The PC's WWAN configuration identifier: four groups of four characters joined by "."
// (19 characters, the last group decimal), its format check, the registry fallbacks and the
// ISED TA-SAR adjustment of the last group.
#include <string>

namespace imagematch {

// Exactly 19 characters with the last "." at 14, the one before it at 9 and the first at 4.
bool CheckWwanConfigIDFormat(const std::string& id);

// The identifier of the service key, else the one InitParameter stored in the driver key,
// whichever first has the right format. False (out untouched) when neither has.
bool GetRegisterWwanConfigID(std::string& id);

// The +k rule: the last group read as a decimal number N becomes N + k, written with at
// least four digits. An identifier without "." stays as it is.
std::string raiseLastGroup(const std::string& id, int k);

// True when the version (its last eight characters, major.minor.patch) is below 29.19.07,
// or empty.
bool isVersionBelowTaSarThreshold(const std::string& version);

}  // namespace imagematch
