#pragma once
// File names of the configuration tables.

namespace imagematch {

inline constexpr const char* kWwanMappingTableName = "WwanDeviceIdImageMappingTable.xml";
inline constexpr const char* kRegionTableName = "RegionMappingTable.xml";
inline constexpr const char* kEsimTableName = "eSIMRegionRestrictTable.xml";

}  // namespace imagematch
