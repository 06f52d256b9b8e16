#include "imagematch/description/scatter_file.h"

#include <tinyxml2.h>

#include <string_view>

#include "imagematch/files/file_helpers.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/state/globals.h"
#include "imagematch/tables/xml_rules.h"
#include "imagematch/text/text_rules.h"
#include "os/file.h"

namespace imagematch {

namespace {

using tinyxml2::XMLElement;

constexpr const char* kBiosOtaType = "BIOS_OTA";
constexpr const char* kBiosOtaPartition = "SYS30";
constexpr const char* kBiosOtaImage = "BIOS_OTA.img";

// The images that only go to the modem with its preloader.
bool isPreloaderImage(std::string_view fileName) {
  return fileName == "preloader_k6880v1_mdot2_datacard.bin" || fileName == "loader_ext.img" ||
         fileName == "loader_ext-verified.img";
}

// Whether the ";"-enclosed list holds the type as one whole entry. An empty type never
// matches (";A;;B;" holds no empty type), nor does a type that spans entries.
bool listHoldsType(std::string_view types, std::string_view type) {
  if (type.empty() || type.find(';') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= types.size()) {
    std::size_t end = types.find(';', start);
    if (end == std::string_view::npos) end = types.size();
    // Only entries enclosed on both sides count.
    if (types.substr(start, end - start) == type && start > 0 && end < types.size()) return true;
    start = end + 1;
  }
  return false;
}

void setText(XMLElement* element, const char* text) { element->SetText(text); }

void rewritePartition(XMLElement* partition, const std::string& flashTypes, bool burnPreloader) {
  XMLElement* fileName = partition->FirstChildElement("file_name");
  XMLElement* isDownload = partition->FirstChildElement("is_download");
  // A partition without either element is not ours to guess at; it stays as it is.
  if (!fileName || !isDownload) return;

  if (attributeOf(partition, "name") == kBiosOtaPartition && listHoldsType(flashTypes, kBiosOtaType)) {
    setText(fileName, kBiosOtaImage);
    setText(isDownload, kBiosOtaType);
  }
  const std::string type = textOf(isDownload);
  setText(isDownload, listHoldsType(flashTypes, type) ? "true" : "false");

  const std::string file = textOf(fileName);
  if (!burnPreloader && isPreloaderImage(file)) {
    logDetail("Don't burn %s", file.c_str());
    setText(isDownload, "false");
  }
}

}  // namespace

bool rewriteScatterText(const std::string& xmlText, const std::string& flashTypes, bool burnPreloader,
                        std::string& out) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xmlText.data(), xmlText.size()) != tinyxml2::XML_SUCCESS) return false;
  XMLElement* root = doc.FirstChildElement();
  if (!root || !root->FirstChildElement("general")) return false;
  XMLElement* storage = root->FirstChildElement("storage_type");
  if (!storage) return false;
  for (XMLElement* partition = storage->FirstChildElement("partition_index"); partition;
       partition = partition->NextSiblingElement())
    rewritePartition(partition, flashTypes, burnPreloader);
  tinyxml2::XMLPrinter printer(nullptr, false);
  doc.Print(&printer);
  out.assign(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
  return true;
}

bool rewriteScatterDownloadFlags(const std::string& scatterPath, const std::string& flashTypes,
                                 bool burnPreloader) {
  std::string text;
  if (os::readFile(wide(scatterPath), text) != ERROR_SUCCESS) return false;
  std::string rewritten;
  if (!rewriteScatterText(text, flashTypes, burnPreloader, rewritten)) return false;
  // Replaced in one step: the flash step never sees a half-written partition list.
  return os::replaceFileAtomically(wide(scatterPath), rewritten) == ERROR_SUCCESS;
}

int ModifyScatter(const PathSet& paths) {
  logDetail("modify scatter begin");
  const std::string destination = paths.flashFolder + "scatter.xml";
  const std::string templatePath = paths.firmwareDataFolder() + "scatter_demo.xml";
  logDetail("%s", destination.c_str());
  logDetail("%s", templatePath.c_str());

  int result = 1;
  if (!pathExists(templatePath)) {
    // Without the template there is no partition list to flash with.
    logDetail("Scatter_demo.xml not exist");
    result = 0;
  } else {
    makeFolders(destination);
    if (os::copyFile(wide(templatePath), wide(destination), true) != ERROR_SUCCESS) {
      logError("%s", templatePath.c_str());
      result = 0;
    } else {
      logDetail("Copy Scatter_demo.xml success.");
    }
  }

  if (result == 1 && !g_strFlashTypes.empty() &&
      !rewriteScatterDownloadFlags(destination, g_strFlashTypes, g_bBurnPreloader.load())) {
    logError("Modify scatter download flags failed: %s", destination.c_str());
    result = 0;
  }
  logDetail("modify scatter end");
  return result;
}

}  // namespace imagematch
