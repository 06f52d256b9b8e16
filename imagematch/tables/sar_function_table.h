#pragma once
// "WwanDeviceIdImageMappingTable.xml", third sub-table (SarFunctionCustom): the SAR type and
// DB-offset switch a regulatory region requires of a WWAN configuration identifier.
#include <string>

namespace imagematch {

// 1 with the pair when a row gives one, else 0 (outputs untouched). "default" rows apply to
// every identifier and may be overridden by a later matching row; a row for the current (or
// else the second) identifier that matches ends the walk.
int GetSarSwitchMode(const std::string& tablePath, const std::string& currentId,
                     const std::string& regulatory, const std::string& secondId, int& sarType,
                     int& dbOffset);

}  // namespace imagematch
