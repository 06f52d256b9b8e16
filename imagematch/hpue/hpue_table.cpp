/*
 * Two independent lookups in the HPUE subtree of the region table, each loading the file into its
 * own document through hpueSubtree. getHpueRegionType maps an MCC to the Regulatory attribute of
 * its Region row. GetHPUEMode finds the RegionType of that name and stores each listed band's
 * Action in the slot given by the band's position in kHpueBands. Callers chain the two, feeding
 * the first's output to the second.
 */
#include "imagematch/hpue/hpue_table.h"

#include <cstring>

#include "imagematch/log/lib_log.h"
#include "imagematch/tables/xml_rules.h"
#include "imagematch/text/text_rules.h"

namespace imagematch {

namespace {

using tinyxml2::XMLElement;

// The HPUE subtree, or null after the error line of the missing level.
const XMLElement* hpueSubtree(const std::string& tablePath, tinyxml2::XMLDocument& doc) {
  // The document belongs to the caller, so the returned element stays valid only while that
  // document lives.
  if (!loadTable(tablePath, doc)) {
    logError("RegionMappingTable load faild. xmlPath = %s", tablePath.c_str());
    return nullptr;
  }
  const XMLElement* root = rootOf(doc);
  if (!root) {
    logError("RootElement xml item error.");
    return nullptr;
  }
  const XMLElement* hpue = firstChild(root, "HPUEFunctionCorrection");
  if (!hpue) logError("Get HPUEFunctionCorrection xml item error.");
  return hpue;
}

int slotOfBand(const std::string& band) {
  // Linear search: "NR Band78" gives slot 3. A name not in the list gives -1, and that band is
  // skipped by the caller.
  for (std::size_t slot = 0; slot < kHpueBands.size(); ++slot)
    if (band == kHpueBands[slot]) return static_cast<int>(slot);
  return -1;
}

}  // namespace

int getHpueRegionType(const std::string& tablePath, const std::string& mcc, std::string& regionType) {
  logDetail("getRegulatoryByMcc enter. MCC = %s", mcc.c_str());
  if (mcc.empty()) {
    logError("mcc is null");
    return 0;
  }
  tinyxml2::XMLDocument doc;
  const XMLElement* hpue = hpueSubtree(tablePath, doc);
  if (!hpue) return 0;
  const XMLElement* mapping = firstChild(hpue, "RegionTypeMapping");
  if (!mapping) {
    logError("Get RegionTypeMapping xml item error.");
    return 0;
  }
  int result = 0;
  // The first matching Region wins, and later duplicates are ignored. With no match, regionType is
  // left untouched and the result is 0.
  for (const XMLElement* region = firstChild(mapping, "Region"); region; region = nextInList(region)) {
    // Exact, case-sensitive comparison of the whole attribute.
    if (attributeOf(region, "mcc") == mcc) {
      regionType = attributeOf(region, "Regulatory");
      result = 1;
      break;
    }
  }
  logDetail("getRegulatoryByMcc done.");
  return result;
}

int GetHPUEMode(const std::string& tablePath, const std::string& regionType, HpueActions& actions) {
  logDetail("GetHPUEMode enter. Regulatory = %s", regionType.c_str());
  if (regionType.empty()) {
    logError("Regulatory is null");
    return 0;
  }
  tinyxml2::XMLDocument doc;
  const XMLElement* hpue = hpueSubtree(tablePath, doc);
  if (!hpue) return 0;
  int result = 0;
  for (const XMLElement* type = firstChild(hpue, "RegionType"); type; type = nextInList(type)) {
    const std::string name = attributeOf(type, "name");
    logDetail("RegionType is: %s", name.c_str());
    // Unlike the MCC lookup, the type name is matched ignoring case.
    if (!equalsIgnoreCase(name, regionType)) continue;
    for (const XMLElement* band = firstChild(type, "HPUEBand"); band; band = nextInList(band)) {
      const int slot = slotOfBand(attributeOf(band, "Band"));
      // Slots whose band is not listed keep their earlier values. A band listed twice ends with
      // the last row's action.
      if (slot >= 0) actions[static_cast<std::size_t>(slot)] = parseDecimal(attributeOf(band, "Action"));
    }
    // Success only means the type was found, even when none of its bands matched a slot.
    result = 1;
    break;
  }
  logDetail("GetHPUEMode done.");
  return result;
}

}  // namespace imagematch
