#pragma once
// "WwanDeviceIdImageMappingTable.xml", second sub-table: the SAR-antenna (DEV_OTA) image of a
// WWAN configuration identifier in a regulatory region.
#include <string>

namespace imagematch {

struct SarAntImage {
  std::string file;   // image file name inside the SAR-antenna folder
  std::string ver;
  std::string type;   // image type name in the scatter file
  std::string value;  // the Standard the image was found under
  int count = 0;
};

// True with the image record when the identifier (upper-cased) has one for the region.
bool getCfgPkInfo(const std::string& tablePath, const std::string& wwanConfigId,
                  const std::string& regulatory, SarAntImage& image);

}  // namespace imagematch
