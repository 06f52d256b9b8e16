#pragma once
// The XML files the modem firmware reads, built from the collected BIOS SAR data. Element
// and attribute names, their order and the value formats are fixed by the firmware.
#include <cstdint>
#include <string>

#include <tinyxml2.h>

#include "imagematch/biossar/tlv_model.h"

namespace imagematch::biossar {

std::string regionName(std::uint8_t code);
std::string ratName(std::uint8_t code);
int ratIndex(const SarRecord& record);
std::string bandName(std::uint8_t rat, std::uint16_t band);
// "0x" and 2^(band - 1) in lower-case hexadecimal for bands 1 to 100, else "0x0".
std::string bandMask(std::uint16_t band);

void buildSarConfig(const TlvCollection& collection, tinyxml2::XMLDocument& doc);
void buildRegionMapping(const TlvCollection& collection, tinyxml2::XMLDocument& doc);

struct SarTableFile {
  std::string folder;  // below "SarData"
  std::string name;
};
// The folder and file name of a table of that kind; false for an unknown kind.
bool sarTableFileOf(const SarTable& table, SarTableFile& file);
// False for an unknown kind (nothing built).
bool buildSarTable(const SarTable& table, tinyxml2::XMLDocument& doc);

}  // namespace imagematch::biossar
