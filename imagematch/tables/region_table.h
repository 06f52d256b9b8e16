#pragma once
// "RegionMappingTable.xml": the regulatory region of an MCC.
#include <string>

namespace imagematch {

inline constexpr int kRegionNone = 0;
inline constexpr int kRegionExact = 1;
inline constexpr int kRegionDefault = 2;

// 1 for the row of exactly this MCC, 2 when only a "default" row applied, 0 for none. The
// regulatory name is set by the row that applied.
int getRegulatoryByMcc(const std::string& tablePath, const std::string& mcc, std::string& regulatory);

}  // namespace imagematch
