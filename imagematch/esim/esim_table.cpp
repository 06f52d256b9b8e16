/*
 * Reads the eSIM region restriction table in two separate loads. GeteSIMSystemSKU reads the
 * registry value the table names and cuts the SKU from it according to the match type.
 * getEsimDisableType checks the SKU, and then the home network code, against the table's block
 * lists. A missing element or an unknown flag ends a lookup with no SKU or with kEsimUnchanged.
 */
#include "imagematch/esim/esim_table.h"

#include "imagematch/log/lib_log.h"
#include "imagematch/registry/registry_access.h"
#include "imagematch/tables/xml_rules.h"
#include "imagematch/text/text_rules.h"

namespace imagematch {

namespace {

using tinyxml2::XMLElement;

// The SKU from the registry value by the table's match type; false when the type gives none.
bool skuByMatchType(const XMLElement* matchType, const std::string& value, std::string& sku) {
  // XmlEnable is compared ignoring case, while SelectTypeName must read exactly "Equal" or
  // "EndCount".
  if (!equalsIgnoreCase(attributeOf(matchType, "XmlEnable"), "Enable")) return false;
  const std::string selectType = attributeOf(matchType, "SelectTypeName");
  if (selectType == "Equal") {
    sku = value;
    return true;
  }
  if (selectType != "EndCount") return false;
  // Only the first Type named EndCount is used, and its result ends the search.
  for (const XMLElement* type = firstChild(matchType, "Type"); type; type = nextInList(type)) {
    if (!equalsIgnoreCase(attributeOf(type, "name"), "EndCount")) continue;
    // A count that does not fit the value gives no SKU: the caller then uses its own.
    const long long count = parseDecimalWide(attributeOf(type, "num"));
    // Example: the value "ABC12345" with num 4 gives "2345"; num 9 is longer than the eight
    // characters and gives no SKU; num 0 gives an empty SKU.
    if (count < 0 || static_cast<unsigned long long>(count) > value.size()) return false;
    sku = value.substr(value.size() - static_cast<std::size_t>(count));
    return true;
  }
  return false;
}

// True at the first item whose attribute equals the wanted text, ignoring case.
bool listHolds(const XMLElement* list, const char* itemName, const char* attribute, const std::string& wanted) {
  for (const XMLElement* item = firstChild(list, itemName); item; item = nextInList(item))
    if (equalsIgnoreCase(attributeOf(item, attribute), wanted)) return true;
  return false;
}

}  // namespace

bool GeteSIMSystemSKU(const std::string& tablePath, std::string& sku) {
  logDetail("GeteSIMSystemSKU enter.");
  tinyxml2::XMLDocument doc;
  if (!loadTable(tablePath, doc)) {
    logError("Esim disable xml load faild. xmlPath = %s", tablePath.c_str());
    return false;
  }
  const XMLElement* root = rootOf(doc);
  if (!root) {
    logError("RootElement xml item error.");
    return false;
  }
  const XMLElement* custPath = firstChild(root, "CustPath");
  if (!custPath) {
    logError("CustPath xml item error.");
    return false;
  }
  std::string value;
  if (!ParseRegistryPath(attributeOf(custPath, "RegistryPath"), value)) {
    logError("Read Registry Key error.");
    return false;
  }
  // An empty registry value counts as no SKU and returns false without an error line.
  if (value.empty()) return false;
  const XMLElement* matchType = firstChild(root, "MatchType");
  if (!matchType) {
    logDetail("Get MatchType error.");
    return false;
  }
  const bool found = skuByMatchType(matchType, value, sku);
  logDetail("GeteSIMSystemSKU done.");
  return found;
}

std::uint32_t getEsimDisableType(const std::string& tablePath, const std::string& sku, const std::string& mccmnc) {
  logDetail("getEsimDisableType enter.");
  if (sku.empty() && mccmnc.empty()) {
    logError("SKU & Imsi is null");
    return kEsimUnchanged;
  }
  tinyxml2::XMLDocument doc;
  if (!loadTable(tablePath, doc)) {
    logError("Esim disable xml load faild. xmlPath = %s", tablePath.c_str());
    return kEsimUnchanged;
  }
  const XMLElement* root = rootOf(doc);
  if (!root) {
    logError("RootElement xml item error.");
    return kEsimUnchanged;
  }
  const XMLElement* enableFlag = firstChild(root, "TableEnableFlag");
  if (!enableFlag) {
    logError("TableEnableFlag xml item error.");
    return kEsimUnchanged;
  }
  const std::string flagValue = attributeOf(enableFlag, "FlagValue");
  // Only "False" and "True", in any case, are accepted; any other flag text is treated as
  // malformed.
  if (equalsIgnoreCase(flagValue, "False")) {
    logDetail("FlagValue is false,not need to set esim disable.");
    return kEsimUnchanged;
  }
  if (!equalsIgnoreCase(flagValue, "True")) {
    logDetail("Main disable error.");
    return kEsimUnchanged;
  }
  // The SKU list is checked first, so a blocked SKU wins over a blocked home network. A missing
  // list ends the lookup only when its text was given.
  if (!sku.empty()) {
    const XMLElement* skuList = firstChild(root, "SKU_BlackList");
    if (!skuList) {
      logDetail("SKU black xml item error.");
      return kEsimUnchanged;
    }
    if (listHolds(skuList, "SKU", "SKUValue", sku)) {
      logDetail("Sku in black list");
      logDetail("getEsimDisableType done.");
      return kEsimSkuBlocked;
    }
  }
  if (!mccmnc.empty()) {
    const XMLElement* imsiList = firstChild(root, "IMSI_BlackList");
    if (!imsiList) {
      logDetail("IMSI black xml item error.");
      return kEsimUnchanged;
    }
    if (listHolds(imsiList, "MCCMNC", "MCCMNCValue", mccmnc)) {
      logDetail("MccMnc in black list, Mccmnc = %s", mccmnc.c_str());
      logDetail("getEsimDisableType done.");
      return kEsimImsiBlocked;
    }
  }
  logDetail("getEsimDisableType done.");
  // Reached when none of the given texts is on its block list.
  return kEsimNoRestriction;
}

}  // namespace imagematch
