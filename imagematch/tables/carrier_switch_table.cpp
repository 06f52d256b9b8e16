/*
 * Looks up a carrier identifier in the carrier switch XML table under SwitchingRule/SelectionRule,
 * either by walking the ICCIDTable ranges or by matching MCCMNCTable items. iccidInRange is the
 * range test that the ICCID lookup applies to each Range in turn.
 */
#include "imagematch/tables/carrier_switch_table.h"

#include <algorithm>

#include "imagematch/log/lib_log.h"
#include "imagematch/tables/xml_rules.h"
#include "imagematch/text/text_rules.h"

namespace imagematch {

namespace {

using tinyxml2::XMLElement;

// The chain is null-safe: a missing SwitchingRule or SelectionRule gives null, and the callers'
// loops then visit nothing.
const XMLElement* selectionRuleOf(const XMLElement* root) {
  return firstChild(firstChild(root, "SwitchingRule"), "SelectionRule");
}

std::string restFrom(const std::string& text, std::size_t position) {
  return position < text.size() ? text.substr(position) : std::string();
}

}  // namespace

// Example: min "8900", max "89ff", ICCID "8945". Upper-casing gives "89FF", the common prefix is
// "89" (p = 2), and the ICCID starts with it. The rests parse as 0x00, 0xFF and 0x45, and 69 lies
// in [0, 255], so the result is true. The ICCID itself is not upper-cased, so its prefix must
// match the upper-cased bounds exactly.
bool iccidInRange(const std::string& iccid, const std::string& minText, const std::string& maxText) {
  const std::string min = toUpper(minText);
  const std::string max = toUpper(maxText);
  // Bounds of different lengths: the shorter one ends the common part.
  const std::size_t common = std::min(min.size(), max.size());
  std::size_t p = 0;
  while (p < common && min[p] == max[p]) ++p;
  if (iccid.size() < p || iccid.compare(0, p, min, 0, p) != 0) return false;
  // An empty rest parses as 0. Parsing stops at the first non-hex character, and a long ICCID rest
  // can reach the cap.
  const std::int32_t low = parseHexCapped(restFrom(min, p));
  const std::int32_t high = parseHexCapped(restFrom(max, p));
  const std::int32_t value = parseHexCapped(restFrom(iccid, p));
  return low <= value && value <= high;
}

int GetCarrierIdByIccid(const std::string& iccid, const std::string& tablePath, std::string& carrierId) {
  tinyxml2::XMLDocument doc;
  if (!loadTable(tablePath, doc)) return 0;
  const XMLElement* iccidTable = firstChild(selectionRuleOf(rootOf(doc)), "ICCIDTable");
  // The first range that holds the ICCID decides. A missing table gives 0 without touching
  // carrierId.
  for (const XMLElement* range = firstChild(iccidTable, "Range"); range; range = nextInList(range)) {
    if (iccidInRange(iccid, attributeOf(range, "min"), attributeOf(range, "max"))) {
      carrierId = textOf(range);
      return 1;
    }
  }
  return 0;
}

int GetCarrierIdByMccmnc(const std::string& mccmnc, const std::string& tablePath, std::string& carrierId) {
  logDetail("GetCarrierId by Mccmnc enter.");
  tinyxml2::XMLDocument doc;
  if (!loadTable(tablePath, doc)) {
    logError("load xml error. xmlPath = %s", tablePath.c_str());
    return 0;
  }
  const XMLElement* root = rootOf(doc);
  if (!root) {
    logError("RootElement xml item error.");
    return 0;
  }
  const XMLElement* switchingRule = firstChild(root, "SwitchingRule");
  if (!switchingRule) {
    logError("switchingRuleNode is null.");
    return 0;
  }
  const XMLElement* selectionRule = firstChild(switchingRule, "SelectionRule");
  if (!selectionRule) {
    logError("selectionRuleNode is null.");
    return 0;
  }
  const XMLElement* table = firstChild(selectionRule, "MCCMNCTable");
  if (!table) {
    logError("MCCMNCTable node is null.");
    return 0;
  }
  for (const XMLElement* item = firstChild(table, "Item"); item; item = nextInList(item)) {
    // Items compare case-insensitively and the first match wins. With no match the function still
    // returns 1, and carrierId keeps the value the caller passed, which is what gets logged.
    if (equalsIgnoreCase(attributeOf(item, "mccmnc"), mccmnc)) {
      carrierId = textOf(item);
      break;
    }
  }
  logDetail("Carrier id: %s", carrierId.c_str());
  logDetail("GetCarrierId by Mccmnc done.");
  return 1;
}

}  // namespace imagematch
