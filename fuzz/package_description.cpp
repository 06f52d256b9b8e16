// Fuzzes the readers of the firmware package's description ("FwPackageInfo.xml": the
// subsystem lookup, the OEM and carrier lookups, both layouts) and the scatter rewrite. The
// first input byte chooses the target and, with its high bit, whether the rest is the whole
// document or is spliced into a well-formed one at a place the second byte chooses (so the
// walks past the document's structure are reached from the start). Bits 1 and 2 pick the
// flash type list and the preloader flag of the rewrite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "imagematch/description/package_description.h"
#include "imagematch/description/scatter_file.h"
#include "os/machine.h"
#include "os/process.h"

namespace {

// Temporary tree handed to os::setMachineRoot and removed at exit.
std::filesystem::path g_root;
// Host paths of the two files the readers open by kInfo and kScatter.
std::string g_infoHost;
std::string g_scatterHost;

// The error_code overload keeps cleanup from throwing at exit.
void removeRoot() {
  std::error_code error;
  std::filesystem::remove_all(g_root, error);
}

constexpr const char* kInfo = "C:\\pkg\\FwPackageInfo.xml";
constexpr const char* kScatter = "C:\\pkg\\scatter.xml";

// Current layout: firmware grouped under one OEMSSID, whose CustModel and Carrier lists each hold
// a named entry and a default one.
const char* const kCurrentInfo = R"(<FwPackageInfo Ver="1.0"><OEMSSIDList>
<OEMSSID Subsysid="17CB0001"><CustModelList>
<CustModel id="M1"><OEMFirmware File="OEM_M1.img" Ver="1" Type="OEM_OTA" Count="1"><Switch_table File="s.xml"/></OEMFirmware></CustModel>
<CustModel id="default"><OEMFirmware File="OEM.img" Ver="1" Type="OEM_OTA" Count="1"/></CustModel>
</CustModelList><CarrierList>
<Carrier id="vodafone"><Type value="5"/><APFirmware File="AP" Ver="1" Type="AP" Count="1"/>
<MDFirmware File="MD" Ver="1" Type="MD" Count="1"/><OPFirmware File="OP.img" Ver="1" Type="OP_OTA" Count="1"/></Carrier>
<Carrier id="default"><Type value="7"/><APFirmware File="AP" Ver="1" Type="AP" Count="1"/>
<MDFirmware File="MD" Ver="1" Type="MD" Count="1"/><OPFirmware File="OP.img" Ver="1" Type="OP_OTA" Count="1"/></Carrier>
</CarrierList></OEMSSID></OEMSSIDList></FwPackageInfo>)";

// Older layout: no OEMSSID level, with a top-level OEMFirmware, and the CustModel and Carrier
// entries directly under CarrierList.
const char* const kOlderInfo = R"(<FwPackageInfo><CarrierList>
<OEMFirmware File="OEM.img" Ver="1" Type="OEM_OTA" Count="1"><Switch_table File="s.xml"/></OEMFirmware>
<CustModel id="M1"><OEMFirmware File="OEM_M1.img" Ver="1" Type="OEM_OTA" Count="1"/></CustModel>
<CustModel id="default"/>
<Carrier id="vodafone"><APFirmware File="AP" Ver="1" Type="AP" Count="1"/>
<MDFirmware File="MD" Ver="1" Type="MD" Count="1"/><OPFirmware File="OP.img" Ver="1" Type="OP_OTA" Count="1"/></Carrier>
<Carrier id="default"><APFirmware File="AP" Ver="1" Type="AP" Count="1"/>
<MDFirmware File="MD" Ver="1" Type="MD" Count="1"/><OPFirmware File="OP.img" Ver="1" Type="OP_OTA" Count="1"/></Carrier>
</CarrierList></FwPackageInfo>)";

// Scatter text with a preloader file and partitions marked AP, MD and NONE, for the rewrite to act
// on.
const char* const kScatterTemplate = R"(<?xml version="1.0"?><flashtool-config version="2.0">
<general><platform>MT6880</platform></general><storage_type name="UFS">
<partition_index name="SYS0"><file_name>preloader_k6880v1_mdot2_datacard.bin</file_name><is_download>AP</is_download></partition_index>
<partition_index name="SYS2"><file_name>loader_ext.img</file_name><is_download>AP</is_download></partition_index>
<partition_index name="SYS5"><file_name>md1img.img</file_name><is_download>MD</is_download></partition_index>
<partition_index name="SYS30"><file_name>NONE</file_name><is_download>NONE</is_download></partition_index>
</storage_type></flashtool-config>)";

// Two semicolon-delimited type lists, one holding only an empty entry, and an empty string.
const char* const kFlashTypes[] = {";AP;MD;", ";BIOS_OTA;OEM_OTA;", ";;", ""};

// Truncates, so a shorter input never leaves bytes of a longer one behind.
void writeFile(const std::string& host, const std::string& content) {
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace

// Runs once before any input; the process id in the directory name keeps parallel workers apart.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("skerry-fuzz-package-" + std::to_string(os::currentProcessId()));
  g_root = root;
  std::atexit(removeRoot);
  std::filesystem::create_directories(root / "drive_c" / "pkg");
  os::setMachineRoot(root.string());
  g_infoHost = (root / "drive_c" / "pkg" / "FwPackageInfo.xml").string();
  g_scatterHost = (root / "drive_c" / "pkg" / "scatter.xml").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Targets 0 and 1 are the two description layouts and 2 is the scatter, e.g. 0x85 is 133, and
  // 133 % 3 = 1 gives the older layout, spliced.
  const unsigned target = data[0] % 3;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 0x80) && !text.empty()) {
    std::string spliced = target == 0 ? kCurrentInfo : target == 1 ? kOlderInfo : kScatterTemplate;
    // Scales the second byte over the template length; at most 255/256 of it, so the insert point
    // never passes the end.
    const std::size_t at = static_cast<std::uint8_t>(text[0]) * spliced.size() / 256;
    spliced.insert(at, text.substr(1));
    text = std::move(spliced);
  }
  // Both layouts go through the same readers.
  if (target < 2) {
    writeFile(g_infoHost, text);
    // The ids mix letter case against the file's values, and M2 and orange appear in neither
    // template.
    imagematch::FindSubsysIdInPackage("17CB0001", kInfo);
    imagematch::OemImageRecord oem;
    imagematch::GetOemOtaByCustModel("17cb0001", "M1", kInfo, oem);
    imagematch::GetOemOtaByCustModel("default", "M2", kInfo, oem);
    imagematch::CarrierImageRecord carrier;
    imagematch::GetCarrierNvmFls("17CB0001", "VODAFONE", kInfo, carrier);
    imagematch::GetCarrierNvmFls("default", "orange", kInfo, carrier);
    return 0;
  }
  // Takes bits 1 and 2 of the first byte, e.g. 0x06 gives 3, the empty string; bit 3 (0x08) sets
  // the preloader flag.
  const std::string types = kFlashTypes[(data[0] >> 1) & 3];
  const bool burnPreloader = (data[0] & 0x08) != 0;
  std::string out;
  // Rewrites the input in memory; out is not looked at afterwards.
  imagematch::rewriteScatterText(text, types, burnPreloader, out);
  // The file variant too: read, rewrite, replace.
  writeFile(g_scatterHost, text);
  // The same types and flag go through the file form, which reads kScatter and writes it back.
  imagematch::rewriteScatterDownloadFlags(kScatter, types, burnPreloader);
  return 0;
}
