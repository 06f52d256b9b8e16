/*
 * Finds the regulatory name for an MCC in the region mapping XML. The Region rows may sit either
 * under RegionSwitch/SelectionRule or directly under a root-level SelectionRule.
 */
#include "imagematch/tables/region_table.h"

#include "imagematch/log/lib_log.h"
#include "imagematch/tables/xml_rules.h"

namespace imagematch {

using tinyxml2::XMLElement;

int getRegulatoryByMcc(const std::string& tablePath, const std::string& mcc, std::string& regulatory) {
  logDetail("getRegulatoryByMcc enter. MCC = %s", mcc.c_str());
  if (mcc.empty()) {
    logError("mcc is null");
    return kRegionNone;
  }
  tinyxml2::XMLDocument doc;
  if (!loadTable(tablePath, doc)) {
    logError("RegionMappingTable load faild. xmlPath = %s", tablePath.c_str());
    return kRegionNone;
  }
  const XMLElement* root = rootOf(doc);
  if (!root) {
    logError("RootElement xml item error.");
    return kRegionNone;
  }
  const XMLElement* selectionRule = nullptr;
  // The RegionSwitch wrapper is optional; when it exists, its SelectionRule is used and any
  // root-level one is ignored.
  if (const XMLElement* regionSwitch = firstChild(root, "RegionSwitch")) {
    logDetail("RegionMappingTable Version: %s", attributeOf(regionSwitch, "ver").c_str());
    selectionRule = firstChild(regionSwitch, "SelectionRule");
  } else {
    selectionRule = firstChild(root, "SelectionRule");
  }
  if (!selectionRule) {
    logError("SelectionRule xml item error.");
    return kRegionNone;
  }
  int result = kRegionNone;
  for (const XMLElement* region = firstChild(selectionRule, "Region"); region; region = nextInList(region)) {
    const std::string rowMcc = attributeOf(region, "mcc");
    // MCCs compare exactly, case included. An exact row ends the walk at once, while a "default"
    // row only records its name and the walk continues. With rows default then 460, MCC "460"
    // returns 1 and MCC "999" returns 2 with the default name. When there are several default
    // rows, the last one seen stays.
    if (rowMcc == mcc) {
      regulatory = attributeOf(region, "Regulatory");
      result = kRegionExact;
      break;
    }
    if (rowMcc == "default") {
      regulatory = attributeOf(region, "Regulatory");
      result = kRegionDefault;
    }
  }
  logDetail("getRegulatoryByMcc done.");
  return result;
}

}  // namespace imagematch
