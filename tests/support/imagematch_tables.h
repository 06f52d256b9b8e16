#pragma once
// Builders for the image-matching library's XML tables: a test states its table in a few
// lines of C++ and gets the XML text. Attributes left empty here are still written (empty);
// tests of missing attributes or elements write their XML by hand.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skerry::test::imagematch {

// A generic element, written with its attributes in order and XML-escaped.
struct Xml {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<Xml> children;

  explicit Xml(std::string elementName) : name(std::move(elementName)) {}
  Xml& attr(const std::string& key, const std::string& value);
  Xml& add(Xml child);
  Xml& setText(const std::string& value);
  // The document: declaration and this element as its root.
  std::string document() const;
};

// "WwanDeviceIdImageMappingTable.xml".
struct SkuRow {
  std::string productId;
  std::string configId;
};
struct ImageStandard {
  std::string value;
  std::string file;
  std::string ver;
  std::string type;
  std::string count = "1";
};
struct ImageRow {
  std::string id;
  std::optional<std::string> defaultMode;  // the Default attribute, e.g. "disable"
  std::vector<ImageStandard> standards;
};
struct SarSwitchRow {
  std::string regulatory;
  int sarType = 0;
  int dbOffset = 0;
};
struct SarFunctionRow {
  std::string id;
  std::vector<SarSwitchRow> switches;
};
struct WwanMappingTable {
  std::string combineMode = "Single";
  std::string pathNumber = "1";
  std::vector<std::string> registryPaths;  // "<key path>,<value name>"
  std::vector<SkuRow> skus;
  std::vector<ImageRow> images;
  std::vector<SarFunctionRow> sarFunctions;
  bool withSarFunctionCustom = true;
  std::string xml() const;
};

// "RegionMappingTable.xml" with its HPUE subtree.
struct RegionRow {
  std::string mcc;
  std::string regulatory;
};
struct HpueBand {
  std::string band;
  std::string action;
};
struct HpueRegionType {
  std::string name;
  std::vector<HpueBand> bands;
};
struct RegionTable {
  std::optional<std::string> version = "1.0";  // RegionSwitch ver; none: SelectionRule under the root
  std::vector<RegionRow> regions;
  bool withHpue = true;
  std::vector<RegionRow> hpueRegions;
  std::vector<HpueRegionType> hpueTypes;
  std::string xml() const;
};

// The carrier switch table of the firmware package.
struct CarrierRange {
  std::string min;
  std::string max;
  std::string carrier;
};
struct CarrierItem {
  std::string mccmnc;
  std::string carrier;
};
struct CarrierSwitchTable {
  std::vector<CarrierRange> ranges;
  std::vector<CarrierItem> items;
  std::string xml() const;
};

// "eSIMRegionRestrictTable.xml".
struct EsimTypeRow {
  std::string name;
  std::string num;
};
struct EsimTable {
  std::string flagValue = "True";
  std::string registryPath;  // CustPath; "<key path>,<value name>"
  std::string xmlEnable = "Enable";
  std::string selectTypeName = "Equal";
  std::vector<EsimTypeRow> types;
  std::optional<std::vector<std::string>> skuBlackList = std::vector<std::string>{};
  std::optional<std::vector<std::string>> imsiBlackList = std::vector<std::string>{};
  std::string xml() const;
};

}  // namespace skerry::test::imagematch
