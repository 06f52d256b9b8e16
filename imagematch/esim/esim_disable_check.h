#pragma once
// Which eSIM restriction value the modem should carry.
#include <cstdint>

#include "imagematch/paths/path_set.h"

namespace imagematch {

// The esimDisableCheck export's decision; null texts read as empty.
std::uint32_t esimDisableCheckIn(const PathSet& paths, const char* systemSku, const char* mccmnc,
                                 std::uint32_t currentValue, std::uint32_t simSlot);

}  // namespace imagematch
