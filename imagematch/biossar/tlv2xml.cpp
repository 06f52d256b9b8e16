/*
 * Runs the TLV-to-XML conversion. tlv2xml reads the folder's tlv.bin through readTlv and keeps the
 * result in a file-level collection that lastTlvCollection exposes. It then saves SarConfig.xml,
 * RegionMappingTable.xml and one file per SAR table under SarData. Each step logs to the console,
 * and the first read or save failure ends the run with 1.
 */
#include "imagematch/biossar/tlv2xml.h"

#include <new>

#include <tinyxml2.h>

#include "imagematch/biossar/console_log.h"
#include "imagematch/biossar/sar_xml_writer.h"
#include "imagematch/biossar/tlv_reader.h"
#include "imagematch/files/file_helpers.h"
#include "imagematch/text/text_rules.h"
#include "os/file.h"

namespace imagematch {

namespace {

using biossar::consoleLog;
using biossar::kError;
using biossar::kInfo;

biossar::TlvCollection g_tlvCollection;

bool loadTlv(const std::string& path, biossar::TlvCollection& collection) {
  std::string bytes;
  try {
    if (os::readFile(wide(path), bytes) != ERROR_SUCCESS) {
      consoleLog(kError, "Error opening file %s", path.c_str());
      return false;
    }
  } catch (const std::bad_alloc&) {
    consoleLog(kError, "Error allocating memory");
    return false;
  }
  return biossar::readTlv(bytes, collection);
}

bool save(tinyxml2::XMLDocument& doc, const std::string& path) {
  makeFolders(path);
  return doc.SaveFile(os::hostPath(path).c_str()) == tinyxml2::XML_SUCCESS;
}

bool writeSarTables(const biossar::TlvCollection& collection, const std::string& sarDataFolder) {
  for (const biossar::SarTable& table : collection.tables) {
    biossar::SarTableFile file;
    tinyxml2::XMLDocument doc;
    // A table of unknown kind is logged and left out; it does not fail the run.
    if (!biossar::sarTableFileOf(table, file) || !biossar::buildSarTable(table, doc)) {
      consoleLog(kError, "Error: Unknown SAR table type");
      continue;
    }
    if (!save(doc, sarDataFolder + file.folder + "\\" + file.name)) return false;
  }
  return true;
}

}  // namespace

const biossar::TlvCollection& lastTlvCollection() { return g_tlvCollection; }

int tlv2xml(const std::string& biosSarFolder) {
  // Reset first, and filled only from a fully read collection, so after a load failure
  // lastTlvCollection reports an empty collection with an empty table version rather than the
  // previous run's data.
  g_tlvCollection = biossar::TlvCollection{};
  // Ensures the trailing backslash that the file names below are appended to.
  const std::string folder = withTrailingBackslash(biosSarFolder);
  const std::string sarDataFolder = folder + "SarData\\";
  makeFolders(sarDataFolder);

  consoleLog(kInfo, "tlv2xml version 1.0");
  consoleLog(kInfo, "Start to load TLV data");
  biossar::TlvCollection collection;
  if (!loadTlv(folder + "tlv.bin", collection)) {
    consoleLog(kError, "Failed to load TLV data");
    return 1;
  }
  g_tlvCollection = std::move(collection);

  consoleLog(kInfo, "Start to generate XML Files");
  consoleLog(kInfo, "Start to generate sarconfig XML File");
  consoleLog(kInfo, "Start writing sarconfig.xml");
  tinyxml2::XMLDocument sarConfig;
  biossar::buildSarConfig(g_tlvCollection, sarConfig);
  if (!save(sarConfig, sarDataFolder + "SarConfig.xml")) {
    consoleLog(kError, "Failed to generate sarconfig XML File");
    return 1;
  }
  consoleLog(kInfo, "Start writing RegionMappingTable.xml");
  tinyxml2::XMLDocument regionMapping;
  biossar::buildRegionMapping(g_tlvCollection, regionMapping);
  if (!save(regionMapping, sarDataFolder + "RegionMappingTable.xml")) {
    consoleLog(kError, "Failed to generate regionmapping XML File");
    return 1;
  }
  consoleLog(kInfo, "Start to generate sar table XML Files");
  if (!writeSarTables(g_tlvCollection, sarDataFolder)) {
    consoleLog(kError, "Failed to generate sar table XML Files");
    return 1;
  }
  consoleLog(kInfo, "Succeed to generate XML Files.");
  return 0;
}

}  // namespace imagematch
