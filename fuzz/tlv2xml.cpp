// Fuzzes the BIOS SAR conversion: any bytes as "tlv.bin", read with strict bounds and turned
// into the XML files. The first input byte chooses how the rest is used: as the whole file,
// or as the root's value behind a valid root header (so the walk below the root is reached at
// once); now and then the whole conversion runs, files included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <tinyxml2.h>

#include "imagematch/biossar/sar_xml_writer.h"
#include "imagematch/biossar/tlv2xml.h"
#include "imagematch/biossar/tlv_reader.h"
#include "os/machine.h"
#include "os/process.h"

namespace {

std::filesystem::path g_root;

void removeRoot() {
  std::error_code error;
  std::filesystem::remove_all(g_root, error);
}

std::string g_folderHost;

std::string le32(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  return out;
}

void render(tinyxml2::XMLDocument& doc) {
  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The conversion reports on standard output; a fuzz run does not need to see it.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("skerry-fuzz-tlv2xml-" + std::to_string(os::currentProcessId()));
  g_root = root;
  std::atexit(removeRoot);
  std::filesystem::create_directories(root / "drive_c" / "BiosSarData");
  os::setMachineRoot(root.string());
  g_folderHost = (root / "drive_c" / "BiosSarData").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode & 1) bytes = le32(imagematch::biossar::kRootType) + le32(static_cast<std::uint32_t>(bytes.size())) + bytes;

  imagematch::biossar::TlvCollection collection;
  if (imagematch::biossar::readTlv(bytes, collection)) {
    tinyxml2::XMLDocument doc;
    imagematch::biossar::buildSarConfig(collection, doc);
    render(doc);
    imagematch::biossar::buildRegionMapping(collection, doc);
    render(doc);
    for (const auto& table : collection.tables)
      if (imagematch::biossar::buildSarTable(table, doc)) render(doc);
  }

  if ((mode & 0x0E) == 0x0E) {
    {
      std::ofstream out(g_folderHost + "/tlv.bin", std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    imagematch::tlv2xml("C:\\BiosSarData\\");
  }
  return 0;
}
