/*
 * Fills the caller's HPUE band actions for the region of an MCC. It looks up the region type of
 * the MCC in the region table of the SAR-antenna folder, then the actions of that type, and copies
 * them out with a success flag.
 */
#include "imagematch/hpue/hpue_correction.h"

#include <algorithm>
#include <string>

#include "imagematch/files/file_helpers.h"
#include "imagematch/hpue/hpue_table.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/tables/table_names.h"
#include "imagematch/text/text_rules.h"

namespace imagematch {

int hpueFunctionCorrection(const PathSet& paths, const char* mccText, int* actions, int* count) {
  logDetail("HPUEFunctionCorrection Enter.");
  if (!actions || !count) {
    logError("HPUEFunctionCorrection output is null");
    return 0;
  }
  // The caller's array must hold ten ints. They are zeroed before any lookup, so every failure
  // after this leaves all zeros and a count of 5.
  std::fill(actions, actions + std::tuple_size_v<HpueActions>, 0);
  *count = static_cast<int>(kHpueBands.size());
  const std::string mcc = textOf(mccText);
  logDetail("Input Param: %s", mcc.c_str());

  const std::string table = paths.sarAntFolder() + kRegionTableName;
  if (!pathExists(table)) {
    logError("RegionMappingTable.xml not exist.");
    return 0;
  }
  // Shorter text is refused here. The table match itself is exact, so extra characters must appear
  // in the table too.
  if (mcc.size() < 3) {
    logError("Current region mccmnc is Invalid.");
    return 0;
  }
  std::string regionType;
  if (getHpueRegionType(table, mcc, regionType) == 0 || regionType.empty()) {
    logError("Get Regulatory via mcc error. MCC = %s", mcc.c_str());
    return 0;
  }
  HpueActions found{};
  if (GetHPUEMode(table, regionType, found) == 0) {
    logError("Get HPUE Mode via Regulatory error. Regulatory = %s", regionType.c_str());
    return 0;
  }
  // All ten slots are copied. Only slots 0 to 4 are band slots, so the rest stay 0.
  std::copy(found.begin(), found.end(), actions);
  // The first value is the literal 1, the result about to be returned.
  logDetail("Out Param: %d,%d,%d", 1, actions[0], *count);
  logDetail("HPUEFunctionCorrection done.");
  return 1;
}

}  // namespace imagematch
