/*
 * Builds the tinyxml2 documents for the collected BIOS SAR data: the SAR configuration, the region
 * mapping and one document per SAR table. Each builder clears its document, adds a declaration and
 * a root, then copies the collection's entries into attributes, turning numeric codes into names
 * through regionName, ratName and bandName. The table builder picks its root and control values by
 * table kind and writes only records whose layout matches that kind, one Band element per band.
 */
#include "imagematch/biossar/sar_xml_writer.h"

namespace imagematch::biossar {

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

XMLElement* addChild(XMLDocument& doc, tinyxml2::XMLNode* parent, const char* name) {
  XMLElement* element = doc.NewElement(name);
  parent->InsertEndChild(element);
  return element;
}

// Clearing first lets a caller pass a used document and still get exactly one declaration and one
// root.
XMLElement* startDocument(XMLDocument& doc, const char* rootName) {
  doc.Clear();
  doc.InsertEndChild(doc.NewDeclaration());
  return addChild(doc, &doc, rootName);
}

// Adds the fixed legend whose children carry only tips attributes describing the Data fields.
void addLegend(XMLDocument& doc, XMLElement* parent, const char* name, const char* bandCountTips) {
  XMLElement* legend = addChild(doc, parent, name);
  addChild(doc, legend, "Band_Cnt")->SetAttribute("tips", bandCountTips);
  addChild(doc, legend, "RAT")->SetAttribute("tips", "RAT: WCDMA, LTE, NR, ENDC;");
  addChild(doc, legend, "Band")->SetAttribute("tips", "Frequency band");
  addChild(doc, legend, "SAR_Val")->SetAttribute("tips", "Sar value");
}

// Maps a single RAT to its legend position: WCDMA 2 to 0, LTE 3 to 1, NR 4 to 2. Position 3 is
// left for two bands of differing RATs, and every other code, GSM included, gives 4.
int singleRatIndex(std::uint8_t rat) {
  switch (rat) {
    case 2: return 0;
    case 3: return 1;
    case 4: return 2;
    default: return 4;
  }
}

void addRecords(XMLDocument& doc, XMLElement* parent, const SarTable& table, bool taSar) {
  // The map iterates in ascending type order, so records come out grouped by type, each group in
  // file order.
  for (const auto& [type, records] : table.recordsByType) {
    const RecordLayout* layout = recordLayout(type);
    // Unknown types and types of the other SAR family are skipped, so a body table holding TA
    // record types writes nothing for them.
    if (!layout || layout->taSar != taSar) continue;
    for (const SarRecord& record : records) {
      XMLElement* data = addChild(doc, parent, "Data");
      data->SetAttribute("Band_Cnt", static_cast<int>(record.bands.size()));
      data->SetAttribute("RAT", ratIndex(record));
      for (std::size_t b = 0; b < record.bands.size(); ++b) {
        const BandEntry& entry = record.bands[b];
        // The first band takes the first name list and the second band the second; values pair
        // with names by position, and any surplus on either side is dropped.
        const std::vector<const char*>& names = b == 0 ? layout->firstBand : layout->secondBand;
        XMLElement* band = addChild(doc, data, "Band");
        band->SetAttribute("Sta", ratName(entry.rat).c_str());
        band->SetAttribute("name", bandName(entry.rat, entry.band).c_str());
        band->SetAttribute("value", bandMask(entry.band).c_str());
        for (std::size_t v = 0; v < names.size() && v < entry.values.size(); ++v)
          band->SetAttribute(names[v], static_cast<int>(entry.values[v]));
      }
    }
  }
}

}  // namespace

// Codes other than 0, 1 and 3 give "UNKNOWN".
std::string regionName(std::uint8_t code) {
  switch (code) {
    case 0: return "FCC";
    case 1: return "CE";
    case 3: return "ISED";
    default: return "UNKNOWN";
  }
}

std::string ratName(std::uint8_t code) {
  switch (code) {
    case 1: return "GSM";
    case 2: return "WCDMA";
    case 3: return "LTE";
    case 4: return "NR";
    default: return "UNKNOWN";
  }
}

// Two bands of different RATs give 3, and one band or two of the same RAT give that RAT's
// position; for example, LTE plus NR gives 3, and a single NR band gives 2.
int ratIndex(const SarRecord& record) {
  if (record.bands.size() == 2) {
    if (record.bands[0].rat != record.bands[1].rat) return 3;  // ENDC
    return singleRatIndex(record.bands[0].rat);
  }
  return record.bands.empty() ? 4 : singleRatIndex(record.bands[0].rat);
}

// WCDMA bands outside the five named ones become plain "WCDMA". NR band 78 becomes "N78", and any
// other RAT, LTE band 3 for example, becomes "Band3".
std::string bandName(std::uint8_t rat, std::uint16_t band) {
  if (rat == 2) {
    switch (band) {
      case 1: return "WCDMA_I_IMT_2000";
      case 2: return "WCDMA_II_PCS_1900";
      case 4: return "WCDMA_IV_1700";
      case 5: return "WCDMA_V_850";
      case 8: return "WCDMA_VIII_900";
      default: return "WCDMA";
    }
  }
  if (rat == 4) return "N" + std::to_string(band);
  return "Band" + std::to_string(band);
}

std::string bandMask(std::uint16_t band) {
  if (band < 1 || band > 100) return "0x0";
  const unsigned bit = band - 1u;
  static const char kDigits[] = "1248";
  // Each hex digit holds four bits, so the leading digit is 1, 2, 4 or 8 by bit % 4, followed by
  // bit / 4 zeros; band 5 gives bit 4, digit "1" and one zero, "0x10", which is 2^4.
  return std::string("0x") + kDigits[bit % 4] + std::string(bit / 4, '0');
}

void buildSarConfig(const TlvCollection& collection, XMLDocument& doc) {
  XMLElement* root = startDocument(doc, "SarConfig");
  addChild(doc, root, "version")->SetText(collection.sarTableVersion.c_str());
  addChild(doc, root, "sar_table_format_version")->SetText(collection.sarTableFormatVersion.c_str());
  addChild(doc, root, "SarControlMode")->SetAttribute("Controlmode", collection.sarControlMode);
  for (const SarSwitchEntry& entry : collection.sarSwitches) {
    XMLElement* element = addChild(doc, root, "SarSwitch");
    element->SetAttribute("Regulatory", regionName(entry.region).c_str());
    element->SetAttribute("SAR_TYPE", static_cast<int>(entry.sarType));
    element->SetAttribute("DB_OFFSET_Enable", static_cast<int>(entry.dbOffsetEnable));
  }
  for (const SarTableEntry& entry : collection.sarTables) {
    XMLElement* element = addChild(doc, root, "SarTable");
    element->SetAttribute("TableIndex", static_cast<int>(entry.tableIndex));
    element->SetAttribute("SAR_ALGORITHM", static_cast<int>(entry.sarAlgorithm));
    element->SetAttribute("DB_OFFSET_Enable", static_cast<int>(entry.dbOffsetEnable));
  }
  for (const BiosConfigEntry& entry : collection.biosConfigs) {
    XMLElement* element = addChild(doc, root, "BIOSConfigTable");
    element->SetAttribute("Region", regionName(entry.region).c_str());
    element->SetAttribute("DeviceMode", static_cast<int>(entry.deviceMode));
    element->SetAttribute("co-sarModeCount", static_cast<int>(entry.coSarModeCount));
    element->SetAttribute("co-sarMode", static_cast<int>(entry.coSarMode));
    element->SetAttribute("TableIndex", static_cast<int>(entry.tableIndex));
  }
}

void buildRegionMapping(const TlvCollection& collection, XMLDocument& doc) {
  XMLElement* root = startDocument(doc, "RegionSwitchTable");
  XMLElement* regionSwitch = addChild(doc, root, "RegionSwitch");
  regionSwitch->SetAttribute("ver", collection.regionVersion.c_str());
  XMLElement* rule = addChild(doc, regionSwitch, "SelectionRule");
  for (const RegionEntry& entry : collection.regions) {
    // An mcc of 0 marks the default row, written as "default" with country "Generic" whatever
    // country the entry holds.
    const std::string mcc = entry.mcc == 0 ? std::string("default") : std::to_string(entry.mcc);
    XMLElement* region = addChild(doc, rule, "Region");
    region->SetAttribute("mcc", mcc.c_str());
    region->SetAttribute("Regulatory", regionName(entry.region).c_str());
    region->SetAttribute("Country", entry.mcc == 0 ? "Generic" : entry.country.c_str());
  }
}

// Table number 2 of the FCC TA kind, for example, goes to folder "TaSar_FCC" as
// "TA_SAR_File_Table_2.xml".
bool sarTableFileOf(const SarTable& table, SarTableFile& file) {
  const std::string number = std::to_string(table.number);
  switch (table.kind) {
    case kBodySarKind: file = {"BodySar", "BodysarFile_Table_" + number + ".xml"}; return true;
    case kTaSarFccKind: file = {"TaSar_FCC", "TA_SAR_File_Table_" + number + ".xml"}; return true;
    case kTaSarIsedKind: file = {"TaSar_ISED", "TA_SAR_ISED_File_Table_" + number + ".xml"}; return true;
    default: return false;
  }
}

bool buildSarTable(const SarTable& table, XMLDocument& doc) {
  if (table.kind == kBodySarKind) {
    XMLElement* root = startDocument(doc, "Bodysar");
    addLegend(doc, root, "BodysarType", "Number of Band: 1.Single band; 2.Double band;");
    addRecords(doc, addChild(doc, root, "BodysarData"), table, false);
    return true;
  }
  if (table.kind != kTaSarFccKind && table.kind != kTaSarIsedKind) return false;
  const bool fcc = table.kind == kTaSarFccKind;
  XMLElement* root = startDocument(doc, "TA_sar");
  addLegend(doc, root, "TA_sarType", "Number of Band: 1.Single band;  2.Double band;");
  // The control values are constants chosen only by kind, FCC or ISED; no data from the table
  // reaches them.
  XMLElement* control = addChild(doc, addChild(doc, root, "TA_SAR_Control"), "Data");
  control->SetAttribute("Off_Offset", "8");
  control->SetAttribute("On_Offset", fcc ? "16" : "32");
  control->SetAttribute("Check_Period", fcc ? "20" : "50");
  control->SetAttribute("Roll_Period", fcc ? "100" : "360");
  addRecords(doc, addChild(doc, root, "TA_SAR_Data"), table, true);
  return true;
}

}  // namespace imagematch::biossar
