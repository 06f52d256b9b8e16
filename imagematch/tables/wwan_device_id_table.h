#pragma once
// "WwanDeviceIdImageMappingTable.xml", first sub-table: from the PC's product names in the
// registry to its WWAN device configuration identifier.
#include <string>

namespace imagematch {

// 1 with the identifier, 0 when the table gives none (out unchanged).
int getWwanDeviceConfigID(const std::string& tablePath, std::string& wwanConfigId);

}  // namespace imagematch
