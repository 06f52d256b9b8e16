/*
 * Turns in-memory descriptions of the image-matching tables into XML text for tests. Each table's
 * xml() builds a tree of Xml nodes with attr, add and setText, and because these return the node,
 * one expression can describe a whole subtree. It then calls document(), which puts the XML
 * declaration first and serialises the tree with the recursive write helper. Attributes come out
 * in the order they were added and children in the order they were appended, so a given table
 * always gives the same text. Flags or std::optional members of each table switch its optional
 * parts on and off.
 */
#include "tests/support/imagematch_tables.h"

namespace skerry::test::imagematch {

namespace {

// Replaces the four characters that could end a double-quoted attribute value or start markup;
// every other byte, including UTF-8 sequences, passes through unchanged.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Writes one element with two spaces of indent per depth level; element names and attribute keys
// go out verbatim, and only values and text are escaped. With neither text nor children the
// element closes itself, e.g. <Region mcc="310" Regulatory="FCC"/>. With text only it stays on one
// line. With children, each child gets its own deeper-indented lines and the closing tag is
// indented to match the opening one.
void write(const Xml& element, int depth, std::string& out) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += '<' + element.name;
  for (const auto& [key, value] : element.attributes) out += ' ' + key + "=\"" + escape(value) + '"';
  if (element.children.empty() && element.text.empty()) {
    out += "/>\n";
    return;
  }
  out += '>';
  // Text is written straight after '>' even when children follow, so in a mixed element the text
  // comes before the children's first newline.
  out += escape(element.text);
  if (!element.children.empty()) {
    out += '\n';
    for (const Xml& child : element.children) write(child, depth + 1, out);
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  }
  out += "</" + element.name + ">\n";
}

}  // namespace

// Appends rather than replaces, so setting the same key twice writes the attribute twice.
Xml& Xml::attr(const std::string& key, const std::string& value) {
  attributes.emplace_back(key, value);
  return *this;
}

// Takes the child by value and moves it in, so passing std::move(x) or a temporary avoids copying
// a whole subtree.
Xml& Xml::add(Xml child) {
  children.push_back(std::move(child));
  return *this;
}

// Replaces any earlier text; an empty string makes a childless element close itself again.
Xml& Xml::setText(const std::string& value) {
  text = value;
  return *this;
}

// The declaration line comes first, then this element as the root at depth 0; every line ends in
// '\n'.
std::string Xml::document() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  write(*this, 0, out);
  return out;
}

// Root children in fixed order: the ID table (SKU mapping, then the registry-path block), the
// image table, then the optional SarFunctionCustom.
std::string WwanMappingTable::xml() const {
  Xml mapping("UniqueSkuIDToWwanDeviceConfigureIDMappingTable");
  for (const SkuRow& sku : skus)
    mapping.add(Xml("UniqueSkuID").attr("ProductID", sku.productId).attr("WwanDeviceConfigID", sku.configId));
  Xml paths("CustProductNamePathToUniqueSkuID");
  paths.attr("CombineMode", combineMode).attr("CustProductNamePathNumber", pathNumber);
  for (const std::string& path : registryPaths) paths.add(Xml("CustProductNamePath").attr("RegistryPath", path));
  Xml idTable("WwanDeviceConfigureIDTable");
  idTable.add(std::move(mapping)).add(std::move(paths));

  Xml imageTable("WwanDeviceConfigureIDToImageMappingTable");
  for (const ImageRow& row : images) {
    Xml element("WwanDeviceConfigID");
    element.attr("ID", row.id);
    // Written only when defaultMode holds a value; an empty string still writes Default="".
    if (row.defaultMode) element.attr("Default", *row.defaultMode);
    // Each standard becomes one Standard element with exactly one DEVFirmware child; Count is "1"
    // unless the test sets it.
    for (const ImageStandard& standard : row.standards)
      element.add(Xml("Standard").attr("Value", standard.value).add(Xml("DEVFirmware")
                                                                      .attr("File", standard.file)
                                                                      .attr("Ver", standard.ver)
                                                                      .attr("Type", standard.type)
                                                                      .attr("Count", standard.count)));
    imageTable.add(std::move(element));
  }

  Xml root("WwanDeviceIdImageMappingTable");
  root.add(std::move(idTable)).add(std::move(imageTable));
  // With the flag off the block is left out; with it on and no sarFunctions rows, an empty
  // <SarFunctionCustom/> is still written.
  if (withSarFunctionCustom) {
    Xml custom("SarFunctionCustom");
    for (const SarFunctionRow& row : sarFunctions) {
      Xml element("WwanDeviceConfigID");
      element.attr("ID", row.id);
      for (const SarSwitchRow& entry : row.switches)
        element.add(Xml("SarSwitch")
                        .attr("Regulatory", entry.regulatory)
                        .attr("SAR_TYPE", std::to_string(entry.sarType))
                        .attr("DB_OFFSET_Enable", std::to_string(entry.dbOffset)));
      custom.add(std::move(element));
    }
    root.add(std::move(custom));
  }
  return root.document();
}

std::string RegionTable::xml() const {
  Xml rule("SelectionRule");
  for (const RegionRow& row : regions) rule.add(Xml("Region").attr("mcc", row.mcc).attr("Regulatory", row.regulatory));
  Xml root("RegionMappingTable");
  // With a version, e.g. the default "1.0", the rule sits inside <RegionSwitch ver="1.0">; with
  // std::nullopt it sits directly under the root.
  if (version)
    root.add(Xml("RegionSwitch").attr("ver", *version).add(std::move(rule)));
  else
    root.add(std::move(rule));
  // The HPUE block holds RegionTypeMapping first, then one RegionType per hpueTypes entry, each
  // listing its HPUEBand rows.
  if (withHpue) {
    Xml mapping("RegionTypeMapping");
    for (const RegionRow& row : hpueRegions)
      mapping.add(Xml("Region").attr("mcc", row.mcc).attr("Regulatory", row.regulatory));
    Xml hpue("HPUEFunctionCorrection");
    hpue.add(std::move(mapping));
    for (const HpueRegionType& type : hpueTypes) {
      Xml element("RegionType");
      element.attr("name", type.name);
      for (const HpueBand& band : type.bands)
        element.add(Xml("HPUEBand").attr("Band", band.band).attr("Action", band.action));
      hpue.add(std::move(element));
    }
    root.add(std::move(hpue));
  }
  return root.document();
}

// Ranges and items carry the carrier name as element text, not as an attribute, so each row is
// written on one line.
std::string CarrierSwitchTable::xml() const {
  Xml iccid("ICCIDTable");
  for (const CarrierRange& range : ranges)
    iccid.add(Xml("Range").attr("min", range.min).attr("max", range.max).setText(range.carrier));
  Xml mccmnc("MCCMNCTable");
  for (const CarrierItem& item : items) mccmnc.add(Xml("Item").attr("mccmnc", item.mccmnc).setText(item.carrier));
  return Xml("CarrierSwitchTable")
      .add(Xml("SwitchingRule").add(Xml("SelectionRule").add(std::move(iccid)).add(std::move(mccmnc))))
      .document();
}

// Root children in fixed order: TableEnableFlag, CustPath, MatchType, then the SKU and IMSI black
// lists when present.
std::string EsimTable::xml() const {
  Xml root("eSIMRegionRestrictTable");
  root.add(Xml("TableEnableFlag").attr("FlagValue", flagValue));
  root.add(Xml("CustPath").attr("RegistryPath", registryPath));
  Xml matchType("MatchType");
  matchType.attr("XmlEnable", xmlEnable).attr("SelectTypeName", selectTypeName);
  for (const EsimTypeRow& type : types) matchType.add(Xml("Type").attr("name", type.name).attr("num", type.num));
  root.add(std::move(matchType));
  // std::nullopt leaves the list element out entirely; the default empty vector writes an empty
  // <SKU_BlackList/> instead.
  if (skuBlackList) {
    Xml list("SKU_BlackList");
    for (const std::string& sku : *skuBlackList) list.add(Xml("SKU").attr("SKUValue", sku));
    root.add(std::move(list));
  }
  if (imsiBlackList) {
    Xml list("IMSI_BlackList");
    for (const std::string& mccmnc : *imsiBlackList) list.add(Xml("MCCMNC").attr("MCCMNCValue", mccmnc));
    root.add(std::move(list));
  }
  return root.document();
}

}  // namespace skerry::test::imagematch
