/*
 * Reads the SarFunctionCustom sub-table of the WWAN mapping table to pick the SAR type and
 * DB-offset switch for a regulatory region. Each WwanDeviceConfigID row is kept when its ID is
 * "default" or matches one of the two given identifiers. The row's SarSwitch for the region
 * supplies both numbers.
 */
#include "imagematch/tables/sar_function_table.h"

#include "imagematch/log/lib_log.h"
#include "imagematch/tables/xml_rules.h"
#include "imagematch/text/text_rules.h"

namespace imagematch {

namespace {

using tinyxml2::XMLElement;

// The first SarSwitch of the row for the region, or null.
const XMLElement* switchFor(const XMLElement* row, const std::string& regulatory) {
  // Regulatory names compare case-insensitively, and only the first switch for the region in a row
  // counts.
  for (const XMLElement* entry = firstChild(row, "SarSwitch"); entry; entry = nextInList(entry))
    if (equalsIgnoreCase(attributeOf(entry, "Regulatory"), regulatory)) return entry;
  return nullptr;
}

// An empty identifier names no row, even a row whose ID is missing.
bool sameId(const std::string& rowId, const std::string& id) {
  return !id.empty() && equalsIgnoreCase(rowId, id);
}

}  // namespace

int GetSarSwitchMode(const std::string& tablePath, const std::string& currentId,
                     const std::string& regulatory, const std::string& secondId, int& sarType,
                     int& dbOffset) {
  logDetail("GetSarSwitchMode enter. Regulatory = %s", regulatory.c_str());
  if (regulatory.empty()) {
    logError("mcc is null");
    return 0;
  }
  tinyxml2::XMLDocument doc;
  if (!loadTable(tablePath, doc)) {
    logError("WwanDeviceIdImageMappingTable load faild. xmlPath = %s", tablePath.c_str());
    return 0;
  }
  const XMLElement* root = rootOf(doc);
  if (!root) {
    logError("RootElement xml item error.");
    return 0;
  }
  const XMLElement* custom = firstChild(root, "SarFunctionCustom");
  if (!custom) {
    logError("SarFunctionCustom xml item error.");
    return 0;
  }
  int result = 0;
  for (const XMLElement* row = firstChild(custom, "WwanDeviceConfigID"); row; row = nextInList(row)) {
    const std::string id = attributeOf(row, "ID");
    const bool isDefault = equalsIgnoreCase(id, "default");
    // Rows that name neither identifier and are not "default" are skipped; IDs match ignoring
    // case.
    if (!isDefault && !sameId(id, currentId) && !sameId(id, secondId)) continue;
    const XMLElement* entry = switchFor(row, regulatory);
    // A matching row without a switch for this region gives nothing, and the walk continues.
    if (!entry) continue;
    // Missing attributes parse as 0.
    sarType = parseDecimal(attributeOf(entry, "SAR_TYPE"));
    dbOffset = parseDecimal(attributeOf(entry, "DB_OFFSET_Enable"));
    result = 1;
    // Order matters. With rows default (SAR_TYPE 1) then X (SAR_TYPE 2) and currentId X, sarType
    // ends as 2. If X came first, the walk would stop there and the default row would never be
    // read.
    if (!isDefault) break;
  }
  logDetail("GetSarSwitchMode done.");
  return result;
}

}  // namespace imagematch
