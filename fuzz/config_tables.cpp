// Fuzzes the readers of the configuration tables (SKU mapping, region and HPUE subtree,
// SAR-antenna images, SarFunctionCustom, carrier switch table, eSIM table). The first input
// byte chooses the reader and, with its high bit, whether the rest is the whole table or is
// spliced into a well-formed table of that reader at a place the second byte chooses (so the
// lookups past the document's structure are reached from the start). A few registry values
// exist so the registry-driven lookups get past their reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "imagematch/esim/esim_table.h"
#include "imagematch/hpue/hpue_table.h"
#include "imagematch/tables/carrier_switch_table.h"
#include "imagematch/tables/region_table.h"
#include "imagematch/tables/sar_function_table.h"
#include "imagematch/tables/sar_image_table.h"
#include "imagematch/tables/wwan_device_id_table.h"
#include "os/machine.h"
#include "os/process.h"
#include "os/registry.h"

namespace {

// Per-process temporary tree handed to os::setMachineRoot; removeRoot deletes it at exit.
std::filesystem::path g_root;

// The error_code overload keeps a missing or busy tree from throwing inside an atexit handler.
void removeRoot() {
  std::error_code error;
  std::filesystem::remove_all(g_root, error);
}

// The readers open the table by this path, while the bytes are written through g_tableHost.
constexpr const char* kTable = "C:\\tables\\table.xml";

// One well-formed table per reader.
const char* const kTemplates[] = {
    R"(<T><WwanDeviceConfigureIDTable><UniqueSkuIDToWwanDeviceConfigureIDMappingTable>
<UniqueSkuID ProductID="sku_model" WwanDeviceConfigID="ABCD.EFGH.IJKL.0001"/>
<UniqueSkuID ProductID="model" WwanDeviceConfigID="ABCD.EFGH.IJKL.0002"/>
</UniqueSkuIDToWwanDeviceConfigureIDMappingTable>
<CustProductNamePathToUniqueSkuID CombineMode="Search" CustProductNamePathNumber="3">
<CustProductNamePath RegistryPath="HARDWARE\DESCRIPTION\System\BIOS,A"/>
<CustProductNamePath RegistryPath="HARDWARE\DESCRIPTION\System\BIOS,B"/>
<CustProductNamePath RegistryPath="HARDWARE\DESCRIPTION\System\BIOS,C"/>
</CustProductNamePathToUniqueSkuID></WwanDeviceConfigureIDTable></T>)",
    R"(<T><RegionSwitch ver="1"><SelectionRule><Region mcc="default" Regulatory="CE"/>
<Region mcc="310" Regulatory="FCC"/></SelectionRule></RegionSwitch>
<HPUEFunctionCorrection><RegionTypeMapping><Region mcc="310" Regulatory="fcc"/></RegionTypeMapping>
<RegionType name="FCC"><HPUEBand Band="NR Band78" Action="2"/><HPUEBand Band="LTE Band41" Action="1"/></RegionType>
</HPUEFunctionCorrection></T>)",
    R"(<T><WwanDeviceConfigureIDToImageMappingTable><WwanDeviceConfigID ID="ABCD.EFGH.IJKL.0001" Default="disable">
<Standard Value="FCC"><DEVFirmware File="a.img" Ver="1" Type="DEV_OTA" Count="1"/></Standard></WwanDeviceConfigID>
</WwanDeviceConfigureIDToImageMappingTable><SarFunctionCustom><WwanDeviceConfigID ID="default">
<SarSwitch Regulatory="FCC" SAR_TYPE="3" DB_OFFSET_Enable="1"/></WwanDeviceConfigID>
<WwanDeviceConfigID ID="ABCD.EFGH.IJKL.0003"><SarSwitch Regulatory="fcc" SAR_TYPE="5" DB_OFFSET_Enable="0"/>
</WwanDeviceConfigID></SarFunctionCustom></T>)",
    R"(<T><SwitchingRule><SelectionRule><ICCIDTable><Range min="8901410300000000000" max="8901410399999999999">7</Range>
</ICCIDTable><MCCMNCTable><Item mccmnc="310410">1</Item></MCCMNCTable></SelectionRule></SwitchingRule></T>)",
    R"(<T><TableEnableFlag FlagValue="True"/><CustPath RegistryPath="HARDWARE\DESCRIPTION\System\BIOS,SystemSKU"/>
<MatchType XmlEnable="Enable" SelectTypeName="EndCount"><Type name="EndCount" num="4"/></MatchType>
<SKU_BlackList><SKU SKUValue="0001"/></SKU_BlackList><IMSI_BlackList><MCCMNC MCCMNCValue="310410"/></IMSI_BlackList></T>)",
};
// Host path of the same file under root/drive_c/tables, set once at initialisation.
std::string g_tableHost;

// Creates the BIOS key if needed and writes one string; a failed create is ignored, which leaves
// that lookup without its value.
void setBiosValue(const wchar_t* name, const wchar_t* value) {
  os::RegistryKey key;
  if (os::RegistryKey::create(os::RegRoot::LocalMachine, L"HARDWARE\\DESCRIPTION\\System\\BIOS", os::KEY_ALL_ACCESS,
                              key) == ERROR_SUCCESS)
    key.setString(name, value);
}

}  // namespace

// Runs once before any input. The process id in the directory name keeps parallel workers apart.
// A, B and C are the three paths the SKU template names, and SystemSKU is the one the eSIM
// template names.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("skerry-fuzz-tables-" + std::to_string(os::currentProcessId()));
  g_root = root;
  // Cleanup is registered before anything is created.
  std::atexit(removeRoot);
  std::filesystem::create_directories(root / "drive_c" / "tables");
  os::setMachineRoot(root.string());
  g_tableHost = (root / "drive_c" / "tables" / "table.xml").string();
  setBiosValue(L"A", L"sku");
  setBiosValue(L"B", L"model");
  setBiosValue(L"C", L"ABCD.EFGH.IJKL.0001");
  setBiosValue(L"SystemSKU", L"PC-SKU-0001");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The remainder by five picks the template and the switch case, e.g. 0x83 is 131, and 131 % 5 =
  // 1 gives reader 1 with splicing on.
  const unsigned reader = data[0] % 5;
  std::string table(reinterpret_cast<const char*>(data + 1), size - 1);
  // Splicing needs one byte for the position, so an input holding only the selector byte writes an
  // empty table.
  if ((data[0] & 0x80) && !table.empty()) {
    std::string spliced = kTemplates[reader];
    // The second byte scales over the template length: for 400 bytes, 64 gives 64*400/256 = 100.
    // The result is at most 255/256 of the length, so the insert point never passes the end.
    const std::size_t at = static_cast<std::uint8_t>(table[0]) * spliced.size() / 256;
    spliced.insert(at, table.substr(1));
    table = std::move(spliced);
  }
  {
    // The inner scope closes the stream, so the bytes are flushed before any reader opens the
    // file.
    std::ofstream out(g_tableHost, std::ios::binary | std::ios::trunc);
    out << table;
  }
  std::string text;
  int sarType = 0;
  int dbOffset = 0;
  switch (reader) {
    case 0:
      imagematch::getWwanDeviceConfigID(kTable, text);
      break;
    case 1: {
      // 310 is the mcc both template sections map, so the unspliced table yields an entry to both
      // lookups.
      imagematch::getRegulatoryByMcc(kTable, "310", text);
      imagematch::getHpueRegionType(kTable, "310", text);
      imagematch::HpueActions actions{};
      // FCC is the template's RegionType name, so the band walk is reached.
      imagematch::GetHPUEMode(kTable, "FCC", actions);
      break;
    }
    case 2: {
      // ABCD.EFGH.IJKL.0003 and FCC match the template's SarFunctionCustom entries, so the lookup
      // gets past its search.
      imagematch::GetSarSwitchMode(kTable, "ABCD.EFGH.IJKL.0003", "FCC", "ABCD.EFGH.IJKL.0001", sarType, dbOffset);
      imagematch::SarAntImage image;
      // This id differs from the template's ID only in letter case.
      imagematch::getCfgPkInfo(kTable, "abcd.efgh.ijkl.0001", "FCC", image);
      break;
    }
    case 3:
      imagematch::GetCarrierIdByIccid("89014103211118510720", kTable, text);
      // 310410 is the template's one MCCMNC item.
      imagematch::GetCarrierIdByMccmnc("310410", kTable, text);
      break;
    default:
      // Only reader 4 reaches here. PC-SKU-0001 is the SystemSKU value set at start, and 310410 is
      // the IMSI blacklist entry.
      imagematch::GeteSIMSystemSKU(kTable, text);
      imagematch::getEsimDisableType(kTable, "PC-SKU-0001", "310410");
      break;
  }
  return 0;
}
