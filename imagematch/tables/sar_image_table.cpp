/*
 * Looks up the SAR-antenna image of a WWAN configuration identifier in the mapping table's
 * WwanDeviceConfigureIDToImageMappingTable. A matching row chooses which Standard to look for: the
 * region's when its Default attribute is "disable", and "default" otherwise. The first such
 * Standard with a DEVFirmware entry fills the image record.
 */
#include "imagematch/tables/sar_image_table.h"

#include "imagematch/log/lib_log.h"
#include "imagematch/tables/xml_rules.h"
#include "imagematch/text/text_rules.h"

namespace imagematch {

using tinyxml2::XMLElement;

bool getCfgPkInfo(const std::string& tablePath, const std::string& wwanConfigId,
                  const std::string& regulatory, SarAntImage& image) {
  logDetail("getCfgPkInfo enter. WwanDeviceConfigID = %s, Regulatory = %s", wwanConfigId.c_str(),
            regulatory.c_str());
  // Only the identifier is upper-cased. Row IDs compare exactly, so a row whose ID has lower-case
  // letters never matches.
  const std::string id = toUpper(wwanConfigId);
  tinyxml2::XMLDocument doc;
  if (!loadTable(tablePath, doc)) {
    logError("LoadFile xml failed, xmlPath = %s", tablePath.c_str());
    logError("Not Find SarAnt map.");
    return false;
  }
  const XMLElement* root = rootOf(doc);
  if (!root) {
    logError("RootElement failed:");
    logError("Not Find SarAnt map.");
    return false;
  }
  const XMLElement* imageTable = firstChild(root, "WwanDeviceConfigureIDToImageMappingTable");
  // A missing image table makes firstChild return null, so the loop does not run and the result is
  // false.
  for (const XMLElement* row = firstChild(imageTable, "WwanDeviceConfigID"); row; row = nextInList(row)) {
    if (attributeOf(row, "ID") != id) continue;
    std::string wanted;
    // Any Default value other than "disable" (in any case), including a missing attribute, selects
    // the default image.
    if (equalsIgnoreCase(attributeOf(row, "Default"), "disable")) {
      logDetail("Flash SarAnt Regulatory image");
      if (regulatory.empty()) {
        logError("Regulatory is null,flash SarAnt faild.");
        return false;
      }
      wanted = regulatory;
    } else {
      logDetail("Flash SarAnt default image");
      wanted = "default";
    }
    for (const XMLElement* standard = firstChild(row, "Standard"); standard; standard = nextInList(standard)) {
      // Standard values compare exactly, case included. When a row holds no usable Standard, the
      // outer walk goes on to later rows with the same ID.
      if (attributeOf(standard, "Value") != wanted) continue;
      // A standard without its image entry names no image: the walk goes on.
      const XMLElement* firmware = firstChild(standard, "DEVFirmware");
      if (!firmware) continue;
      image.file = attributeOf(firmware, "File");
      image.ver = attributeOf(firmware, "Ver");
      image.type = attributeOf(firmware, "Type");
      image.value = attributeOf(standard, "Value");
      // The record is written only on success, so on false the caller's image keeps its previous
      // fields.
      image.count = parseDecimal(attributeOf(firmware, "Count"));
      logDetail("getCfgPkInfo done.");
      return true;
    }
  }
  logError("Not Find SarAnt map.");
  return false;
}

}  // namespace imagematch
