#pragma once
// The HPUE subtree of "RegionMappingTable.xml": the region type of an MCC and the band
// actions of a region type.
#include <array>
#include <string>

namespace imagematch {

// Band names in the order of their action slots.
inline constexpr std::array<const char*, 5> kHpueBands = {"LTE Band41", "NR Band41", "NR Band77",
                                                          "NR Band78", "NR Band79"};
using HpueActions = std::array<int, 10>;

// 1 with the region type of exactly this MCC; 0 when no row names it (no default row here).
int getHpueRegionType(const std::string& tablePath, const std::string& mcc, std::string& regionType);

// 1 when a RegionType of that name (ignoring case) exists; its bands' actions are stored in
// their slots.
int GetHPUEMode(const std::string& tablePath, const std::string& regionType, HpueActions& actions);

}  // namespace imagematch
