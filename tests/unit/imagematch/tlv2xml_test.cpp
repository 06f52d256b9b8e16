/*
 * Runs tlv2xml over a tlv.bin file written into the BiosSarData folder of a temporary machine
 * root. Each test captures standard output, where the converter prints its time-stamped messages.
 * Inputs are built with the tlv helpers (file, container, item, band and the entry builders). The
 * XML written under SarData is compared against golden files, and lastTlvCollection exposes what
 * the last run collected. The corrupt-data tests require a non-zero result, an error line, no
 * SarConfig.xml and an empty collection.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "imagematch/biossar/tlv2xml.h"
#include "tests/support/imagematch_harness.h"
#include "tests/support/imagematch_tlv.h"
#include "tests/support/machine_root.h"

namespace {

namespace fs = std::filesystem;
namespace tlv = skerry::test::imagematch::tlv;
using skerry::test::readTextFile;
using skerry::test::TempMachineRoot;
using skerry::test::writeTextFile;
using skerry::test::imagematch::hasLine;

// Folder handed to tlv2xml, with its trailing backslash; kFolderHost names the same folder
// relative to the machine root.
constexpr const char* kFolder = "C:\\Skerry\\FwSwitchBin\\BiosSarData\\";
constexpr const char* kFolderHost = "drive_c/Skerry/FwSwitchBin/BiosSarData";

// Golden files live in the source tree, so these tests depend on the SKERRY_SOURCE_DIR macro at
// build time.
std::string golden(const std::string& name) {
  return readTextFile(std::string(SKERRY_SOURCE_DIR) + "/tests/unit/imagematch/golden/tlv2xml/" + name);
}

// Every record kind of the description, in three SAR tables, plus what must be skipped.
std::string everyRecordKind() {
  using namespace tlv;
  // Configuration container holding every list kind, plus an item type the converter does not
  // handle, which must be skipped.
  const std::string sarConfig = container(1, {
      item(0x10001, text("2023.0101.0001.0001")),
      item(0x10002, text("V1.0")),
      item(0x10003, sarTableEntry(1, 2, 1) + sarTableEntry(513, 1, 0)),
      item(0x10004, biosConfigEntry(0, 1, 2, 3, 1) + biosConfigEntry(3, 0, 0, 0, 2)),
      item(0x10014, sarSwitchEntry(0, 3, 1) + sarSwitchEntry(1, 2, 0) + sarSwitchEntry(3, 5, 1) + sarSwitchEntry(7, 0, 0)),
      item(0x10015, u8(2)),
      item(0x10099, "skipped"),
  });
  // Table header (1, 3) puts this table in BodySar/BodysarFile_Table_3.xml. A TA-SAR record in
  // this body SAR table is left out of that file.
  const std::string bodySar = container(2, {
      sarTableHeader(1, 3),
      item(0x1000B, band(2, 8, {-1, -2, -3, -4, -5, -6, -7, -8}) + band(2, 5, {32767, -32768, 0, 1, 2, 3, 4, 5})),
      item(0x10006, band(3, 41, {100, -5})),
      item(0x10007, band(2, 1, {1, 2, 3, 4})),
      item(0x1000C, band(3, 66, {99})),  // a TA-SAR record in a body SAR table is not written
      item(0x10008, band(4, 78, {10, 11, 12, 13, 14, 15, 16, 17})),
      item(0x10009, band(3, 2, {1, 2, 3, 4}) + band(4, 77, {5, 6, 7, 8})),
      item(0x1000A, band(4, 41, {1, 2, 3, 4}) + band(4, 79, {11, 12, 13, 14, 15, 16, 17, 18})),
      item(0x10006, band(1, 100, {7, 8})),
  });
  // Header (2, 0) gives TaSar_FCC/TA_SAR_File_Table_0.xml. The body SAR record and the unknown
  // sub-type inside it are left out, and the unknown sub-type adds a warning.
  const std::string taSarFcc = container(2, {
      sarTableHeader(2, 0),
      item(0x10011, band(4, 0, {1, 2, 3, 4}) + band(4, 5, {5, 6, 7, 8})),
      item(0x1000C, band(3, 66, {20})),
      item(0x10006, band(3, 41, {1, 2})),  // a body SAR record in a TA-SAR table is not written
      item(0x1000D, band(4, 260, {1, 2})),
      item(0x1000E, band(2, 3, {1, 2, 3, 4})),
      item(0x1000F, band(3, 7, {1, 2}) + band(3, 38, {3, 4})),
      item(0x10010, band(3, 1, {1, 2}) + band(4, 1, {3, 4, 5, 6})),
      item(0x10077, "unknown sub-type"),
  });
  // Header (3, 255) gives TaSar_ISED/TA_SAR_ISED_File_Table_255.xml.
  const std::string taSarIsed = container(2, {
      sarTableHeader(3, 255),
      item(0x1000C, band(3, 13, {-1})),
      item(0x1000C, band(5, 3, {2})),
  });
  // Kind 4 is not a known table kind: it logs an error and writes no file, yet the conversion
  // still succeeds.
  const std::string unknownKind = container(2, {sarTableHeader(4, 1), item(0x10006, band(3, 1, {1, 2}))});
  const std::string regions = container(3, {
      item(0x10012, text("R1.2")),
      item(0x10013, regionEntry(310, 0, "USA") + regionEntry(302, 3, "CAN") + regionEntry(0, 1, "XXX") +
                        regionEntry(460, 9, "CHN")),
  });
  // An unknown root child sits between the tables, and the unknown-kind table stands before the
  // ISED table, to show that neither stops the walk.
  return file({sarConfig, bodySar, item(9, "unknown child"), taSarFcc, unknownKind, taSarIsed, regions});
}

struct Conversion {
  // Starts at -1 so a conversion that never ran cannot pass as a success of 0.
  int result = -1;
  std::string output;
};

Conversion convert(const TempMachineRoot& machine, const std::string& bytes) {
  writeTextFile(machine.hostPath(std::string(kFolderHost) + "/tlv.bin"), bytes);
  // Capture must start before tlv2xml so that every message it prints is collected.
  testing::internal::CaptureStdout();
  Conversion conversion;
  conversion.result = imagematch::tlv2xml(kFolder);
  conversion.output = testing::internal::GetCapturedStdout();
  return conversion;
}

// Lists regular files relative to the folder so the test can require that no unexpected file was
// written.
std::set<std::string> filesBelow(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  return files;
}

TEST(Tlv2Xml, EveryRecordKindMatchesTheHandWrittenFiles) {
  TempMachineRoot machine;
  const Conversion conversion = convert(machine, everyRecordKind());
  ASSERT_EQ(conversion.result, 0) << conversion.output;
  const std::string sarData = machine.hostPath(std::string(kFolderHost) + "/SarData");
  EXPECT_EQ(readTextFile(sarData + "/SarConfig.xml"), golden("SarConfig.xml"));
  EXPECT_EQ(readTextFile(sarData + "/RegionMappingTable.xml"), golden("RegionMappingTable.xml"));
  EXPECT_EQ(readTextFile(sarData + "/BodySar/BodysarFile_Table_3.xml"), golden("BodysarFile_Table_3.xml"));
  EXPECT_EQ(readTextFile(sarData + "/TaSar_FCC/TA_SAR_File_Table_0.xml"), golden("TA_SAR_File_Table_0.xml"));
  EXPECT_EQ(readTextFile(sarData + "/TaSar_ISED/TA_SAR_ISED_File_Table_255.xml"),
            golden("TA_SAR_ISED_File_Table_255.xml"));
  // The table of kind 4 wrote nothing; every other table was still written.
  EXPECT_EQ(filesBelow(sarData),
            (std::set<std::string>{"SarConfig.xml", "RegionMappingTable.xml", "BodySar/BodysarFile_Table_3.xml",
                                   "TaSar_FCC/TA_SAR_File_Table_0.xml", "TaSar_ISED/TA_SAR_ISED_File_Table_255.xml"}));
  // lastTlvCollection keeps the state of the latest run after tlv2xml returns.
  EXPECT_EQ(imagematch::lastTlvCollection().sarTableVersion, "2023.0101.0001.0001");
}

TEST(Tlv2Xml, MessagesGoToStandardOutputWithTimeAndLevel) {
  TempMachineRoot machine;
  const std::string out = convert(machine, everyRecordKind()).output;
  for (const char* line : {"] [INFO] tlv2xml version 1.0", "] [INFO] Start to load TLV data",
                           "] [INFO] Start to fetch SarConfigFile", "] [INFO] Start to fetch SarTableFIle",
                           "] [INFO] Start to fetch RegionMappingFile", "] [WARNING] Unknown TLV type",
                           "] [ERROR] Error: Unknown SAR table type", "] [INFO] Start to generate XML Files",
                           "] [INFO] Start to generate sarconfig XML File", "] [INFO] Start writing sarconfig.xml",
                           "] [INFO] Start writing RegionMappingTable.xml",
                           "] [INFO] Start to generate sar table XML Files", "] [INFO] Succeed to generate XML Files."})
    EXPECT_TRUE(hasLine(out, line)) << line;
  // Only the first line's shape is checked, a bracketed date and time before the level, since the
  // actual time varies.
  EXPECT_TRUE(skerry::test::imagematch::matchesShape(out.substr(0, out.find('\n')),
                                                   "[####-##-## ##:##:##] [INFO] tlv2xml version 1.0"))
      << out;
}

TEST(Tlv2Xml, ASecondConfigurationAppendsItsListsAndReplacesTheTexts) {
  using namespace tlv;
  TempMachineRoot machine;
  // A second configuration container appends its lists, giving two entries each, while its version
  // texts replace the first ones. With no control-mode item the mode reads 1. The expected XML
  // shows region 0 written as FCC and region 3 as ISED.
  const std::string bytes = file({
      container(1, {item(0x10001, text("1111.1111.1111.1111")), item(0x10002, text("F1")),
                    item(0x10014, sarSwitchEntry(0, 1, 1)), item(0x10003, sarTableEntry(1, 1, 1)),
                    item(0x10004, biosConfigEntry(0, 0, 0, 0, 1))}),
      container(1, {item(0x10001, text("2222.2222.2222.2222")), item(0x10002, text("F2")),
                    item(0x10014, sarSwitchEntry(3, 2, 0)), item(0x10003, sarTableEntry(2, 2, 2)),
                    item(0x10004, biosConfigEntry(1, 1, 1, 1, 2))}),
  });
  ASSERT_EQ(convert(machine, bytes).result, 0);
  const auto& collected = imagematch::lastTlvCollection();
  EXPECT_EQ(collected.sarTableVersion, "2222.2222.2222.2222");
  EXPECT_EQ(collected.sarTableFormatVersion, "F2");
  EXPECT_EQ(collected.sarSwitches.size(), 2u);
  EXPECT_EQ(collected.sarTables.size(), 2u);
  EXPECT_EQ(collected.biosConfigs.size(), 2u);
  EXPECT_EQ(collected.sarControlMode, 1);  // absent: 1
  const std::string config = readTextFile(machine.hostPath(std::string(kFolderHost) + "/SarData/SarConfig.xml"));
  EXPECT_NE(config.find("<SarSwitch Regulatory=\"FCC\" SAR_TYPE=\"1\" DB_OFFSET_Enable=\"1\"/>\n"
                        "    <SarSwitch Regulatory=\"ISED\" SAR_TYPE=\"2\" DB_OFFSET_Enable=\"0\"/>"),
            std::string::npos)
      << config;
  EXPECT_NE(config.find("<SarControlMode Controlmode=\"1\"/>"), std::string::npos);
}

TEST(Tlv2Xml, AMalformedVersionIsOnlyAWarningAndIsKept) {
  using namespace tlv;
  TempMachineRoot machine;
  // The last group of the version has three digits instead of four.
  const Conversion conversion = convert(machine, file({container(1, {item(0x10001, text("2023.0101.0001.001"))})}));
  ASSERT_EQ(conversion.result, 0);
  EXPECT_TRUE(hasLine(conversion.output, "] [WARNING] SarTableVersion format error"));
  EXPECT_EQ(imagematch::lastTlvCollection().sarTableVersion, "2023.0101.0001.001");
  EXPECT_NE(readTextFile(machine.hostPath(std::string(kFolderHost) + "/SarData/SarConfig.xml"))
                .find("<version>2023.0101.0001.001</version>"),
            std::string::npos);
}

TEST(Tlv2Xml, AnEarlierRunIsForgottenAndItsFilesAreOverwritten) {
  TempMachineRoot machine;
  ASSERT_EQ(convert(machine, everyRecordKind()).result, 0);
  // An empty file must clear the earlier run's collection and rewrite RegionMappingTable.xml
  // without any Region element.
  ASSERT_EQ(convert(machine, tlv::file({})).result, 0);
  EXPECT_EQ(imagematch::lastTlvCollection().sarTableVersion, "");
  EXPECT_TRUE(imagematch::lastTlvCollection().regions.empty());
  const std::string region =
      readTextFile(machine.hostPath(std::string(kFolderHost) + "/SarData/RegionMappingTable.xml"));
  EXPECT_EQ(region.find("<Region "), std::string::npos) << region;
}

// No tlv.bin is written, so opening the file fails.
TEST(Tlv2Xml, AMissingFileFailsTheLoad) {
  TempMachineRoot machine;
  testing::internal::CaptureStdout();
  EXPECT_NE(imagematch::tlv2xml(kFolder), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(hasLine(out, "] [ERROR] Error opening file C:\\Skerry\\FwSwitchBin\\BiosSarData\\tlv.bin")) << out;
  EXPECT_TRUE(hasLine(out, "] [ERROR] Failed to load TLV data"));
}

std::string withRootLength(std::string bytes, std::uint32_t length) {
  // The root header is a four-byte type followed by a four-byte length, and this overwrites the
  // length.
  bytes.replace(4, 4, tlv::u32(length));
  return bytes;
}

TEST(Tlv2Xml, CorruptDataIsRejectedWithoutReadingOutsideTheFile) {
  using namespace tlv;
  const std::string valid = file({container(1, {item(0x10001, text("2023.0101.0001.0001"))})});
  // The root length counts the bytes after the eight-byte root header.
  const std::uint32_t validLength = static_cast<std::uint32_t>(valid.size() - 8);
  struct Case {
    const char* label;
    std::string bytes;
    const char* line;
  };
  // The cases cover truncated headers and lengths that run past their parent, including lengths
  // near 0xFFFFFFFF that would wrap when added to an offset. Also covered are fixed-size lists
  // whose length is not a multiple of the entry size (4, 5, 3 or 6 bytes), a table header under
  // two bytes, an empty control mode and version texts without their terminator.
  const std::vector<Case> cases = {
      {"empty file", "", "TLV data is corrupted"},
      {"seven bytes", valid.substr(0, 7), "TLV data is corrupted"},
      {"root length one too many", withRootLength(valid, validLength + 1), "TLV data is corrupted"},
      {"root length one too few", withRootLength(valid, validLength - 1), "TLV data is corrupted"},
      {"root length near 0xFFFFFFFF", withRootLength(valid, 0xFFFFFFFF), "TLV data is corrupted"},
      {"wrong root type", u32(0x12345678) + valid.substr(4), "Root TLV data is not found"},
      {"child runs past the root", file({itemWithLength(1, 20, std::string(19, '\0'))}), "TLV data is corrupted"},
      {"child length 0xFFFFFFFF", file({itemWithLength(2, 0xFFFFFFFF, "x")}), "TLV data is corrupted"},
      {"child length 0xFFFFFFF8", file({itemWithLength(3, 0xFFFFFFF8, "")}), "TLV data is corrupted"},
      {"half a child header", file({item(9, ""), std::string(5, '\1')}), "TLV data is corrupted"},
      {"sub-TLV runs past its child", file({container(1, {itemWithLength(0x10002, 9, text("1234567"))})}),
       "TLV data is corrupted"},
      {"sub-TLV length 0xFFFFFFFF", file({container(3, {itemWithLength(0x10012, 0xFFFFFFFF, text("x"))})}),
       "TLV data is corrupted"},
      {"half a sub-TLV header", file({container(2, {sarTableHeader(1, 1), "abc"})}), "TLV data is corrupted"},
      {"record shorter than its size", file({container(2, {sarTableHeader(1, 1), item(0x10006, band(3, 1, {1}))})}),
       "TLV data is corrupted"},
      {"two-band record one byte short",
       file({container(2, {sarTableHeader(2, 1), item(0x10011, (band(4, 1, {1, 2, 3, 4}) + band(4, 2, {1, 2, 3, 4})).substr(0, 23))})}),
       "TLV data is corrupted"},
      {"sar table list not a multiple of 4", file({container(1, {item(0x10003, std::string(5, '\0'))})}),
       "TLV data is corrupted"},
      {"bios config list not a multiple of 5", file({container(1, {item(0x10004, std::string(4, '\0'))})}),
       "TLV data is corrupted"},
      {"sar switch list not a multiple of 3", file({container(1, {item(0x10014, std::string(4, '\0'))})}),
       "TLV data is corrupted"},
      {"region list not a multiple of 6", file({container(3, {item(0x10013, std::string(7, '\0'))})}),
       "TLV data is corrupted"},
      {"table header under two bytes", file({container(2, {item(0x10005, u8(1))})}), "TLV data is corrupted"},
      {"empty control mode", file({container(1, {item(0x10015, "")})}), "TLV data is corrupted"},
      {"version without its terminator", file({container(1, {item(0x10001, "2023.0101.0001.0001")})}),
       "TLV data is corrupted"},
      {"format version without its terminator", file({container(1, {item(0x10002, "V1")})}),
       "TLV data is corrupted"},
      {"region version without its terminator", file({container(3, {item(0x10012, "R1")})}),
       "TLV data is corrupted"},
  };
  for (const Case& c : cases) {
    TempMachineRoot machine;
    const Conversion conversion = convert(machine, c.bytes);
    EXPECT_NE(conversion.result, 0) << c.label;
    EXPECT_TRUE(hasLine(conversion.output, std::string("] [ERROR] ") + c.line)) << c.label << "\n" << conversion.output;
    EXPECT_TRUE(hasLine(conversion.output, "] [ERROR] Failed to load TLV data")) << c.label;
    // A rejected file writes no XML and leaves no collected version, so nothing from a partial
    // load survives.
    EXPECT_FALSE(fs::exists(machine.hostPath(std::string(kFolderHost) + "/SarData/SarConfig.xml"))) << c.label;
    EXPECT_EQ(imagematch::lastTlvCollection().sarTableVersion, "") << c.label;
  }
}

TEST(Tlv2Xml, AnOffByOneRootLengthIsRejectedBeforeTheRootTypeIsLookedAt) {
  TempMachineRoot machine;
  // The root type is wrong and the length of 1 disagrees with the two bytes that follow, so the
  // length check must come first.
  std::string bytes = tlv::u32(0x12345678) + tlv::u32(1) + "ab";
  const Conversion conversion = convert(machine, bytes);
  EXPECT_NE(conversion.result, 0);
  EXPECT_TRUE(hasLine(conversion.output, "TLV data is corrupted"));
  EXPECT_FALSE(hasLine(conversion.output, "Root TLV data is not found"));
}

TEST(Tlv2Xml, ACountryCodeIsExactlyThreeCharactersEvenAtTheEndOfTheFile) {
  using namespace tlv;
  TempMachineRoot machine;
  // The last bytes of the file are the country code, with no terminator after it.
  const Conversion conversion = convert(machine, file({container(3, {item(0x10013, regionEntry(310, 0, "USA"))})}));
  ASSERT_EQ(conversion.result, 0) << conversion.output;
  ASSERT_EQ(imagematch::lastTlvCollection().regions.size(), 1u);
  EXPECT_EQ(imagematch::lastTlvCollection().regions[0].country, "USA");
  // A two-letter country code reads back as just those two letters.
  const auto short2 = convert(machine, file({container(3, {item(0x10013, regionEntry(311, 0, "US"))})}));
  ASSERT_EQ(short2.result, 0);
  EXPECT_EQ(imagematch::lastTlvCollection().regions[0].country, "US");
}

TEST(Tlv2Xml, ManyEmptyTlvsEndTheWalk) {
  using namespace tlv;
  TempMachineRoot machine;
  // Thousands of zero-length items at the root and inside a container must each still advance the
  // walk, so that it reaches the end and succeeds.
  std::vector<std::string> children(2000, item(0x55, ""));
  children.push_back(container(1, std::vector<std::string>(2000, item(0x10099, ""))));
  const Conversion conversion = convert(machine, file(children));
  EXPECT_EQ(conversion.result, 0);
}

}  // namespace
