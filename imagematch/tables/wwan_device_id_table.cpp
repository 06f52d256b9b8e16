/*
 * Resolves the PC's WWAN device configuration identifier from the WwanDeviceConfigureIDTable.
 * Registry values named by the CustProductNamePath entries are read as product names and matched
 * against the ProductID of the UniqueSkuID rows. The CombineMode attribute picks the strategy:
 * Single tries each value alone, Combine joins all values with '_', and Search tries subsets of
 * the values against every product. All matching ignores case, and unreadable registry values are
 * skipped in each mode.
 */
#include "imagematch/tables/wwan_device_id_table.h"

#include <map>
#include <optional>
#include <vector>

#include "imagematch/log/lib_log.h"
#include "imagematch/registry/registry_access.h"
#include "imagematch/tables/xml_rules.h"
#include "imagematch/text/text_rules.h"

namespace imagematch {

namespace {

using tinyxml2::XMLElement;

struct SkuRow {
  std::string productId;
  std::string configId;
};

// Rows are kept in document order, with missing attributes as empty text.
std::vector<SkuRow> skuRows(const XMLElement* mappingTable) {
  std::vector<SkuRow> rows;
  for (const XMLElement* row = firstChild(mappingTable, "UniqueSkuID"); row; row = nextInList(row))
    rows.push_back({attributeOf(row, "ProductID"), attributeOf(row, "WwanDeviceConfigID")});
  return rows;
}

// The first row whose ProductID matches wins, so a duplicate ProductID later in the table is never
// reached here.
std::optional<std::string> findProduct(const std::vector<SkuRow>& rows, const std::string& value) {
  for (const SkuRow& row : rows)
    if (equalsIgnoreCase(row.productId, value)) return row.configId;
  return std::nullopt;
}

// Reads one CustProductNamePath entry; empty optional when the entry is malformed or the
// value cannot be read.
std::optional<std::string> readProductName(const XMLElement* pathElement) {
  std::string keyPath;
  std::string valueName;
  // splitRegistryPath turns the single RegistryPath attribute into a key path and a value name; a
  // failed split or read drops this entry.
  if (!splitRegistryPath(attributeOf(pathElement, "RegistryPath"), keyPath, valueName)) return std::nullopt;
  std::string value;
  if (GetRegKeyValue(keyPath, valueName, value) != 0) return std::nullopt;
  return value;
}

std::vector<std::string> readAllProductNames(const XMLElement* pathTable) {
  std::vector<std::string> values;
  for (const XMLElement* path = firstChild(pathTable, "CustProductNamePath"); path; path = nextInList(path))
    if (std::optional<std::string> value = readProductName(path)) values.push_back(*value);
  return values;
}

std::optional<std::string> matchSingle(const XMLElement* pathTable, const std::vector<SkuRow>& rows) {
  for (const XMLElement* path = firstChild(pathTable, "CustProductNamePath"); path; path = nextInList(path)) {
    std::optional<std::string> value = readProductName(path);
    if (!value) continue;
    logDetail("Read the Registry Key Value = %s", value->c_str());
    // Paths are tried in document order, and the first value that names a product decides, even
    // when a later path would name a different one.
    if (std::optional<std::string> id = findProduct(rows, *value)) return id;
  }
  return std::nullopt;
}

std::optional<std::string> matchCombine(const XMLElement* pathTable, const std::vector<SkuRow>& rows) {
  std::string joined;
  bool first = true;
  for (const std::string& value : readAllProductNames(pathTable)) {
    // Example: values "A" and "B" give "A_B". An unreadable path is left out entirely, so the join
    // has one part fewer rather than an empty part.
    if (!first) joined += '_';
    joined += value;
    first = false;
  }
  logDetail("Read the Registry Key Value = %s", joined.c_str());
  return findProduct(rows, joined);
}

// Every key of the ordered map is tried against the joined triples (N = 3), pairs (N >= 2)
// and singles of the values, in that order.
bool keyMatchesSearch(const std::string& key, const std::vector<std::string>& values, int n) {
  const std::size_t count = values.size();
  // Combinations keep the read order (i < k < m) and never reorder values. For values A, B, C and
  // n = 2, the tries are A_B, A_C, B_C, then A, B, C.
  if (n == 3)
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t k = i + 1; k < count; ++k)
        for (std::size_t m = k + 1; m < count; ++m)
          if (equalsIgnoreCase(key, values[i] + "_" + values[k] + "_" + values[m])) return true;
  if (n >= 2)
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t k = i + 1; k < count; ++k)
        if (equalsIgnoreCase(key, values[i] + "_" + values[k])) return true;
  for (const std::string& value : values)
    if (equalsIgnoreCase(key, value)) return true;
  return false;
}

// nullopt with *invalid set when the path number does not fit the values read.
std::optional<std::string> matchSearch(const XMLElement* pathTable, const std::vector<SkuRow>& rows,
                                       const std::string& pathNumber, bool& invalid) {
  std::vector<std::string> values;
  for (const XMLElement* path = firstChild(pathTable, "CustProductNamePath"); path; path = nextInList(path)) {
    std::optional<std::string> value = readProductName(path);
    if (!value) continue;
    logDetail("Read the Registry Key Value = %s", value->c_str());
    values.push_back(*value);
  }
  const int n = parseDecimal(pathNumber);
  // n comes from CustProductNamePathNumber. For example, "2" with only one readable value is
  // invalid, and getWwanDeviceConfigID then returns 0 rather than falling back.
  if (n < 1 || n > 3 || values.size() < static_cast<std::size_t>(n)) {
    invalid = true;
    return std::nullopt;
  }
  std::map<std::string, std::string> byProduct;
  // The map orders products by byte-wise string comparison, so keys are tried in sorted order
  // rather than document order. A repeated ProductID keeps the last row's identifier.
  for (const SkuRow& row : rows) byProduct[row.productId] = row.configId;
  for (const auto& [key, configId] : byProduct)
    if (keyMatchesSearch(key, values, n)) return configId;
  return std::nullopt;
}

}  // namespace

int getWwanDeviceConfigID(const std::string& tablePath, std::string& wwanConfigId) {
  logDetail("getWwanDeviceConfigID enter.");
  tinyxml2::XMLDocument doc;
  if (!loadTable(tablePath, doc)) {
    logError("WwanDeviceIdImageMappingTable.xml load faild. xmlPath = %s", tablePath.c_str());
    return 0;
  }
  const XMLElement* root = rootOf(doc);
  if (!root) {
    logError("RootElement xml item error.");
    return 0;
  }
  const XMLElement* idTable = firstChild(root, "WwanDeviceConfigureIDTable");
  if (!idTable) {
    logError("WwanDeviceConfigureidTable xml item error.");
    return 0;
  }
  const XMLElement* mappingTable = firstChild(idTable, "UniqueSkuIDToWwanDeviceConfigureIDMappingTable");
  if (!mappingTable) {
    logError("UniqueSkuIDToWwanDeviceConfigureIDMappingTable error.");
    return 0;
  }
  const XMLElement* pathTable = firstChild(idTable, "CustProductNamePathToUniqueSkuID");
  const std::string combineMode = attributeOf(pathTable, "CombineMode");
  const std::string pathNumber = attributeOf(pathTable, "CustProductNamePathNumber");
  logDetail("CombineMode = %s, CustProductNamePathNumber = %s", combineMode.c_str(), pathNumber.c_str());

  const std::vector<SkuRow> rows = skuRows(mappingTable);
  std::optional<std::string> found;
  // An unknown or missing CombineMode leaves found empty, so the result is 0. This includes a
  // missing path table, whose attributes read as empty.
  if (equalsIgnoreCase(combineMode, "Single")) {
    found = matchSingle(pathTable, rows);
  } else if (equalsIgnoreCase(combineMode, "Combine")) {
    found = matchCombine(pathTable, rows);
  } else if (equalsIgnoreCase(combineMode, "Search")) {
    bool invalid = false;
    found = matchSearch(pathTable, rows, pathNumber, invalid);
    if (invalid) {
      logDetail("CustProductNamePathNumber is invalid.");
      return 0;
    }
  }
  if (!found) {
    logDetail("getWwanDeviceConfigID not find.");
    logDetail("getWwanDeviceConfigID done.");
    return 0;
  }
  // wwanConfigId is written only here, so every return of 0 leaves it as the caller passed it.
  wwanConfigId = *found;
  logDetail("getWwanDeviceConfigID OK. WwanDeviceConfigID = %s", wwanConfigId.c_str());
  return 1;
}

}  // namespace imagematch
