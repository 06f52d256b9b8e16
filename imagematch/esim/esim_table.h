#pragma once
// "eSIMRegionRestrictTable.xml": where the PC's SKU is read, and the SKU and home-network
// block lists.
#include <cstdint>
#include <string>

namespace imagematch {

inline constexpr std::uint32_t kEsimNoRestriction = 0;
inline constexpr std::uint32_t kEsimImsiBlocked = 1;
inline constexpr std::uint32_t kEsimSkuBlocked = 0x100;
inline constexpr std::uint32_t kEsimGlobalDisabled = 0x10000;
inline constexpr std::uint32_t kEsimUnchanged = 0xFFFFFFFFu;

// True with the SKU the table's registry path and match type give.
bool GeteSIMSystemSKU(const std::string& tablePath, std::string& sku);

// 0x100 when the SKU is blocked, else 1 when the home network is, else 0; 0xFFFFFFFF when the
// table switches the check off or is malformed. Empty texts count as not given.
std::uint32_t getEsimDisableType(const std::string& tablePath, const std::string& sku, const std::string& mccmnc);

}  // namespace imagematch
