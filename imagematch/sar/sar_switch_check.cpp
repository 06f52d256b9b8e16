/*
 * Decides whether the modem must switch its SAR type and DB offset for the region it is registered
 * in. The first three characters of the registered MCC select a regulatory name from the region
 * table in the SAR-antenna folder. The WWAN configuration identifier selects a row of the WWAN
 * mapping table, raised by 2 in its last group when the feature flag is 2. GetSarSwitchMode then
 * gives the required type and offset. The caller's values are overwritten only when a switch is
 * needed, and the result is then 1.
 */
#include "imagematch/sar/sar_switch_check.h"

#include "imagematch/files/file_helpers.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/sar/wwan_config_id.h"
#include "imagematch/state/globals.h"
#include "imagematch/tables/region_table.h"
#include "imagematch/tables/sar_function_table.h"
#include "imagematch/tables/table_names.h"
#include "imagematch/text/text_rules.h"

namespace imagematch {

namespace {

// The flag value by which the service says the SAR parameters support the ISED TA-SAR switch.
constexpr int kSarParametersSupportIsedTaSar = 2;

// The global identifier wins when set, else the registry's, else "default". "default" has no "."
// and so is never raised by the ISED TA-SAR rule.
std::string currentWwanConfigId() {
  if (!g_strWWANConfigID.empty()) return g_strWWANConfigID;
  std::string id;
  if (GetRegisterWwanConfigID(id)) return id;
  return "default";
}

}  // namespace

int sarSwitchCheck(const PathSet& paths, const char* registeredMccText, int* sarTypeOut, int* dbOffsetOut,
                   const int* modemFeatureFlag) {
  logDetail("SarSwitchCheck Enter.");
  if (!sarTypeOut || !dbOffsetOut) {
    logError("SarSwitchCheck output is null");
    return 0;
  }
  int& sarType = *sarTypeOut;
  int& dbOffset = *dbOffsetOut;
  const std::string registeredMcc = textOf(registeredMccText);
  logDetail("Input Param: %s,%d,%d", registeredMcc.c_str(), sarType, dbOffset);

  const std::string regionTable = paths.sarAntFolder() + kRegionTableName;
  // A missing table resets both outputs to 0, while a short MCC below returns 0 with the caller's
  // values kept.
  if (!pathExists(regionTable)) {
    sarType = 0;
    dbOffset = 0;
    logError("RegionMappingTable.xml not exist.");
    return 0;
  }
  if (registeredMcc.size() < 3) {
    logError("Current region mccmnc is Invalid.");
    return 0;
  }
  const std::string mcc = registeredMcc.substr(0, 3);
  std::string regulatory;
  // A failed regulatory lookup is only logged; the mapping lookup still runs with the regulatory
  // text as this lookup left it.
  if (getRegulatoryByMcc(regionTable, mcc, regulatory) == kRegionNone || regulatory.empty())
    logError("Get Regulatory via mcc error. MCC = %s", mcc.c_str());

  const std::string mappingTable = paths.sarAntFolder() + kWwanMappingTableName;
  if (!pathExists(mappingTable)) {
    sarType = 0;
    dbOffset = 0;
    logError("WwanDeviceIdImageMappingTable.xml not exist.");
    return 0;
  }

  std::string id = currentWwanConfigId();
  const int flag = modemFeatureFlag ? *modemFeatureFlag : 0;
  logDetail("Modem Feature Flag : %d", flag);
  if (flag == kSarParametersSupportIsedTaSar) {
    if (id.find('.') == std::string::npos) {
      logDetail("strCurWwanConfigID : %s", id.c_str());
    } else {
      logDetail("It detects that the SAR parameter supports the ISED TASAR switch,WWANConfigID need to add 2.");
      id = raiseLastGroup(id, 2);
      logDetail("The WwanConfigID of plusing 2 : %s", id.c_str());
    }
  } else {
    logDetail("No ISED TASAR switch was detected,WWANConfigID doesn't need to add 2.");
  }

  int requiredType = 0;
  int requiredOffset = 0;
  if (GetSarSwitchMode(mappingTable, id, regulatory, g_strWWANConfigID, requiredType, requiredOffset) == 0)
    logError("Get Regulatory via mcc error. Regulatory = %s", regulatory.c_str());

  int result = 0;
  // No switch when the required type is 0 and the offset already matches, when the required offset
  // is 0 and the type already matches, or when both required values are 0. E.g. current 1/3 with
  // required 0/3 keeps 1/3 and returns 0; current 1/5 with required 2/0 becomes 2/0 and returns 1.
  const bool noRequirementDiffers = (requiredType == 0 && dbOffset == requiredOffset) ||
                                    (requiredOffset == 0 && sarType == requiredType) ||
                                    (requiredType == 0 && requiredOffset == 0);
  if (noRequirementDiffers) {
    logError("No need to switch Mode.");
  } else if (sarType != requiredType || dbOffset != requiredOffset) {
    sarType = requiredType;
    dbOffset = requiredOffset;
    logError("Not match, Need to reset Modem.");
    result = 1;
  }
  logDetail("Out Param: %d,%d,%d", result, sarType, dbOffset);
  logDetail("SarSwitchCheck done.");
  return result;
}

}  // namespace imagematch
