/*
 * Exercises the XML table lookups of imagematch: WWAN device IDs, region regulatory, SAR images,
 * SAR switch modes and carrier IDs. Each case builds a fresh TempMachineRoot, seeds HKLM BIOS
 * values with setHklmString where needed, writes the table with putTable and calls the lookup. The
 * out parameter is preset to a sentinel such as "unchanged", so a case can tell a written result
 * from an untouched one. Table builders from the test support render the XML through xml(). Cases
 * checked through InProcessLog also match the exact logged lines, which must agree with the code's
 * text character for character.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "imagematch/tables/carrier_switch_table.h"
#include "imagematch/tables/region_table.h"
#include "imagematch/tables/sar_function_table.h"
#include "imagematch/tables/sar_image_table.h"
#include "imagematch/tables/wwan_device_id_table.h"
#include "in_process_log.h"
#include "tests/support/imagematch_harness.h"
#include "tests/support/imagematch_tables.h"

namespace {

using namespace imagematch;
using namespace skerry::test::imagematch;
using imagematch_test::InProcessLog;
using skerry::test::TempMachineRoot;
using skerry::test::writeTextFile;

// Registry key whose values the table's registry paths name; a path is this key, a comma, then the
// value name.
constexpr const char* kBios = "HARDWARE\\DESCRIPTION\\System\\BIOS";

// Writes a table into the machine root; returns its Windows path.
std::string putTable(const TempMachineRoot& machine, const std::string& name, const std::string& xml) {
  // hostPath places the file under the drive_c folder of the machine root, and the returned
  // C:\tables path is the form the lookups open, so both forms must name the same place.
  writeTextFile(machine.hostPath("drive_c/tables/" + name), xml);
  return "C:\\tables\\" + name;
}

// ---- getWwanDeviceConfigID --------------------------------------------------------------

struct IdCase {
  const char* label;
  WwanMappingTable table;
  // Pairs are written under kBios before the call; names a case leaves out, such as "Missing",
  // make that path's read fail.
  std::vector<std::pair<std::string, std::string>> registry;  // value name under BIOS, value
  // Expected return: 1 when an ID was found, 0 otherwise.
  int result;
  // Expected ID after the call; "unchanged" means the lookup must not touch it.
  std::string id;
};

// For example path("A") gives "HARDWARE\DESCRIPTION\System\BIOS,A".
std::string path(const std::string& valueName) { return std::string(kBios) + "," + valueName; }

// The path number is passed as text so that invalid values such as "4" can be written into the
// table as they stand.
WwanMappingTable idTable(const std::string& mode, const std::string& number, std::vector<std::string> paths,
                         std::vector<SkuRow> skus) {
  WwanMappingTable table;
  table.combineMode = mode;
  table.pathNumber = number;
  table.registryPaths = std::move(paths);
  table.skus = std::move(skus);
  return table;
}

// A nullopt version is what the case labelled "selection rule under the root" uses; the rows are
// (mcc, regulatory) pairs.
RegionTable regionTable(std::optional<std::string> version, std::vector<RegionRow> rows) {
  RegionTable table;
  table.version = std::move(version);
  table.regions = std::move(rows);
  return table;
}

TEST(WwanDeviceIdTable, ModesResolveTheIdentifierFromRegistryValues) {
  // Single takes the first path whose value matches a product ID ignoring case: "Prod-A" matches
  // "PROD-A" although the prod-b row stands first. Combine joins the values it read with "_", so
  // A="One" and C="Three", with B failing, give one_three. Search accepts N from 1 to 3 and never
  // more than the values read, and a repeated key keeps its later row.
  std::vector<IdCase> cases = {
      {"single, first path that hits",
       idTable("Single", "1", {path("A"), path("B")}, {{"prod-b", "BBBB.0000.0000.0001"}, {"PROD-A", "AAAA.0000.0000.0001"}}),
       {{"A", "Prod-A"}, {"B", "prod-b"}},
       1,
       "AAAA.0000.0000.0001"},
      {"single, a failed read is skipped",
       idTable("single", "1", {path("Missing"), path("B")}, {{"prod-b", "BBBB.0000.0000.0001"}}),
       {{"B", "PROD-B"}},
       1,
       "BBBB.0000.0000.0001"},
      {"single, no product matches",
       idTable("Single", "1", {path("A")}, {{"other", "X"}}),
       {{"A", "Prod-A"}},
       0,
       "unchanged"},
      {"combine skips the failed second read",
       idTable("Combine", "3", {path("A"), path("Missing"), path("C")}, {{"x_y", "XY"}, {"one_three", "ONE.THREE"}}),
       {{"A", "One"}, {"C", "Three"}},
       1,
       "ONE.THREE"},
      {"search with N = 1 finds the single value",
       idTable("Search", "1", {path("A")}, {{"zeta", "Z"}, {"alpha", "A1"}}),
       {{"A", "Alpha"}},
       1,
       "A1"},
      {"search with N = 2: the shorter key sorts first and wins",
       idTable("Search", "2", {path("A"), path("B")}, {{"v1_v2", "PAIR"}, {"v1", "SINGLE"}}),
       {{"A", "v1"}, {"B", "v2"}},
       1,
       "SINGLE"},
      {"search with N = 2 tries pairs before singles for one key",
       idTable("Search", "2", {path("A"), path("B"), path("C")}, {{"b_c", "PAIR"}, {"c", "SINGLE"}}),
       {{"A", "a"}, {"B", "b"}, {"C", "c"}},
       1,
       "PAIR"},
      {"search with N = 3 matches a triple",
       idTable("Search", "3", {path("A"), path("B"), path("C")}, {{"a_b_c", "TRIPLE"}}),
       {{"A", "a"}, {"B", "b"}, {"C", "c"}},
       1,
       "TRIPLE"},
      {"search: a repeated key keeps the later row",
       idTable("Search", "1", {path("A")}, {{"a", "FIRST"}, {"a", "LATER"}}),
       {{"A", "a"}},
       1,
       "LATER"},
      {"search: N larger than the values read is invalid",
       idTable("Search", "2", {path("A"), path("Missing")}, {{"a", "A"}}),
       {{"A", "a"}},
       0,
       "unchanged"},
      {"search: N = 4 is invalid",
       idTable("Search", "4", {path("A")}, {{"a", "A"}}),
       {{"A", "a"}},
       0,
       "unchanged"},
      {"an unknown mode finds nothing",
       idTable("Other", "1", {path("A")}, {{"a", "A"}}),
       {{"A", "a"}},
       0,
       "unchanged"},
      {"a path without a comma or with it first is skipped",
       idTable("Single", "1", {std::string(kBios), ",A", path("A")}, {{"a", "A"}}),
       {{"A", "a"}},
       1,
       "A"},
  };
  // A fresh root per case keeps the registry values and table of one case out of the next.
  for (const IdCase& c : cases) {
    TempMachineRoot machine;
    InProcessLog log(machine);
    for (const auto& [name, value] : c.registry) setHklmString(kBios, name, value);
    const std::string table = putTable(machine, "WwanDeviceIdImageMappingTable.xml", c.table.xml());
    // Preset so the second check can show that a failed lookup leaves the ID alone.
    std::string id = "unchanged";
    EXPECT_EQ(getWwanDeviceConfigID(table, id), c.result) << c.label;
    EXPECT_EQ(id, c.id) << c.label;
  }
}

// With N = 2 and three paths of which B fails, Combine still joins A and C, and the log shows the
// joined value it looked up.
TEST(WwanDeviceIdTable, LogsTheModeTheValuesAndTheOutcome) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  setHklmString(kBios, "A", "one");
  setHklmString(kBios, "C", "three");
  WwanMappingTable table = idTable("Combine", "2", {path("A"), path("B"), path("C")}, {{"one_three", "ID.1"}});
  std::string id;
  EXPECT_EQ(getWwanDeviceConfigID(putTable(machine, "t.xml", table.xml()), id), 1);
  const std::string text = log.text();
  EXPECT_TRUE(hasLine(text, "getWwanDeviceConfigID enter."));
  EXPECT_TRUE(hasLine(text, "CombineMode = Combine, CustProductNamePathNumber = 2"));
  EXPECT_TRUE(hasLine(text, "Read the Registry Key Value = one_three"));
  EXPECT_TRUE(hasLine(text, "getWwanDeviceConfigID OK. WwanDeviceConfigID = ID.1"));
}

// Each case stops at a different level of the table: unparsable text, no root element, no
// WwanDeviceConfigureIDTable, no mapping table, and an empty mapping table. Each gives 0, leaves
// the ID alone and logs its own line. The root element's name is never checked, which is why <Any>
// serves.
TEST(WwanDeviceIdTable, MalformedTablesGiveZeroWithTheirLines) {
  struct Case {
    std::string xml;
    std::string line;
  } cases[] = {
      {"<not xml", "WwanDeviceIdImageMappingTable.xml load faild. xmlPath = C:\\tables\\t.xml"},
      {"<?xml version=\"1.0\"?><!-- only a comment -->", "RootElement xml item error."},
      {"<Any><Other/></Any>", "WwanDeviceConfigureidTable xml item error."},
      {"<Any><WwanDeviceConfigureIDTable/></Any>", "UniqueSkuIDToWwanDeviceConfigureIDMappingTable error."},
      {"<Any><WwanDeviceConfigureIDTable><UniqueSkuIDToWwanDeviceConfigureIDMappingTable/>"
       "</WwanDeviceConfigureIDTable></Any>",
       "getWwanDeviceConfigID not find."},
  };
  for (const Case& c : cases) {
    TempMachineRoot machine;
    InProcessLog log(machine);
    std::string id = "unchanged";
    EXPECT_EQ(getWwanDeviceConfigID(putTable(machine, "t.xml", c.xml), id), 0) << c.xml;
    EXPECT_EQ(id, "unchanged");
    EXPECT_TRUE(hasLine(log.text(), c.line)) << c.xml << "\n" << log.text();
  }
}

// No log is attached here; only the return value for a table file that does not exist is checked.
TEST(WwanDeviceIdTable, AMissingTableFileGivesZero) {
  TempMachineRoot machine;
  std::string id;
  EXPECT_EQ(getWwanDeviceConfigID("C:\\tables\\missing.xml", id), 0);
}

// ---- the reading rules --------------------------------------------------------------------

TEST(ReadingRules, AStrayElementInsideAListIsVisitedAndMissingAttributesReadEmpty) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  setHklmString(kBios, "A", "stray");
  // The <Stray> element inside the product list is read like a UniqueSkuID row, so its ProductID
  // "STRAY" matches the value "stray" and yields "S". The empty <UniqueSkuID/> reads empty
  // attributes without failing. The first CustProductNamePath has no RegistryPath and is passed
  // over for the second.
  const std::string xml =
      "<Root><WwanDeviceConfigureIDTable>"
      "<UniqueSkuIDToWwanDeviceConfigureIDMappingTable>"
      "<UniqueSkuID ProductID=\"first\" WwanDeviceConfigID=\"F\"/>"
      "<Stray ProductID=\"STRAY\" WwanDeviceConfigID=\"S\"/>"
      "<UniqueSkuID/>"
      "</UniqueSkuIDToWwanDeviceConfigureIDMappingTable>"
      "<CustProductNamePathToUniqueSkuID CombineMode=\"Single\">"
      "<CustProductNamePath/>"
      "<CustProductNamePath RegistryPath=\"HARDWARE\\DESCRIPTION\\System\\BIOS,A\"/>"
      "</CustProductNamePathToUniqueSkuID>"
      "</WwanDeviceConfigureIDTable></Root>";
  std::string id;
  EXPECT_EQ(getWwanDeviceConfigID(putTable(machine, "t.xml", xml), id), 1);
  EXPECT_EQ(id, "S");
}

TEST(ReadingRules, AttributeNamesAreCaseSensitive) {
  TempMachineRoot machine;
  // Only the attribute spellings mcc and Regulatory are read: row one's MCC is not seen, and row
  // two's regulatory is not seen.
  const std::string xml =
      "<Root><RegionSwitch ver=\"1\"><SelectionRule>"
      "<Region MCC=\"310\" Regulatory=\"FCC\"/>"
      "<Region mcc=\"311\" regulatory=\"FCC\"/>"
      "</SelectionRule></RegionSwitch></Root>";
  std::string regulatory = "unchanged";
  const std::string table = putTable(machine, "r.xml", xml);
  // Row one offers no mcc under the name the code reads, so 310 finds no row and returns 0.
  EXPECT_EQ(getRegulatoryByMcc(table, "310", regulatory), 0);
  // Row two's mcc matches 311, but its regulatory attribute is not read, so the lookup returns 1
  // and writes an empty regulatory.
  EXPECT_EQ(getRegulatoryByMcc(table, "311", regulatory), 1);
  EXPECT_EQ(regulatory, "");
}

// ---- getRegulatoryByMcc ------------------------------------------------------------------

TEST(RegionTable, ExactRowsWinOverDefaultRowsWhereverTheyStand) {
  // Results: 1 for a row whose mcc equals the given one, 2 when only a default row applies, and 0
  // when neither does. An exact row wins whether it stands before or after the default. "31" and
  // "3100" do not match "310", so no prefix or partial match counts.
  struct Case {
    const char* label;
    RegionTable table;
    std::string mcc;
    int result;
    std::string regulatory;
  } cases[] = {
      {"default before exact", regionTable("2.0", {{"default", "CE"}, {"302", "ISED"}}), "302", 1, "ISED"},
      {"exact before default", regionTable("2.0", {{"302", "ISED"}, {"default", "CE"}}), "302", 1, "ISED"},
      {"only default", regionTable("2.0", {{"310", "FCC"}, {"default", "CE"}}), "460", 2, "CE"},
      {"no row", regionTable("2.0", {{"310", "FCC"}}), "460", 0, "unchanged"},
      {"length must agree", regionTable("2.0", {{"31", "FCC"}, {"3100", "FCC"}}), "310", 0, "unchanged"},
      {"selection rule under the root", regionTable(std::nullopt, {{"310", "FCC"}}), "310", 1, "FCC"},
  };
  for (const Case& c : cases) {
    TempMachineRoot machine;
    std::string regulatory = "unchanged";
    EXPECT_EQ(getRegulatoryByMcc(putTable(machine, "r.xml", c.table.xml()), c.mcc, regulatory), c.result) << c.label;
    EXPECT_EQ(regulatory, c.regulatory) << c.label;
  }
}

// The return value is not checked here, only the logged line. An empty mcc logs "mcc is null", and
// a SelectionRule outside RegionSwitch counts as missing, just as with a bare root.
TEST(RegionTable, LogsTheVersionAndReportsMissingLevels) {
  struct Case {
    std::string xml;
    std::string mcc;
    std::string line;
  } cases[] = {
      {regionTable("3.1", {{"310", "FCC"}}).xml(), "310", "RegionMappingTable Version: 3.1"},
      {regionTable("3.1", {{"310", "FCC"}}).xml(), "", "mcc is null"},
      {"<broken", "310", "RegionMappingTable load faild. xmlPath = C:\\tables\\r.xml"},
      {"<Root><RegionSwitch ver=\"1\"/><SelectionRule/></Root>", "310", "SelectionRule xml item error."},
      {"<Root/>", "310", "SelectionRule xml item error."},
  };
  for (const Case& c : cases) {
    TempMachineRoot machine;
    InProcessLog log(machine);
    std::string regulatory;
    getRegulatoryByMcc(putTable(machine, "r.xml", c.xml), c.mcc, regulatory);
    EXPECT_TRUE(hasLine(log.text(), c.line)) << c.line;
  }
}

// ---- getCfgPkInfo ------------------------------------------------------------------------

WwanMappingTable imageTable() {
  // Each standard lists value, file, version, type and an optional count. ID 0002 carries
  // Default="Disable", and ID 0003 has two rows, so a lookup can fall through from the first to
  // the second.
  WwanMappingTable table;
  table.images = {
      {"AAAA.BBBB.CCCC.0001", std::nullopt, {{"FCC", "fcc.img", "1.0", "DEV_OTA", "1"}, {"default", "def.img", "2.0", "DEV_OTA", "3"}}},
      {"AAAA.BBBB.CCCC.0002", "Disable", {{"default", "d2.img", "1", "DEV_OTA"}, {"ISED", "ised.img", "5.0", "DEV_OTA", "2"}}},
      {"AAAA.BBBB.CCCC.0003", std::nullopt, {{"FCC", "only-fcc.img", "1", "DEV_OTA"}}},
      {"AAAA.BBBB.CCCC.0003", std::nullopt, {{"default", "second-row.img", "7", "DEV_OTA", "7"}}},
  };
  return table;
}

TEST(SarImageTable, TheDefaultAttributeChoosesBetweenRegionAndDefaultImages) {
  // Without a Default attribute the default standard is taken even when a regulatory is given:
  // 0001 with FCC gives def.img, count 3, not fcc.img. With Default="Disable" the regulatory's own
  // standard is required, so an empty or unlisted regulatory fails. The first 0003 row has no
  // default standard, so the walk moves on to second-row.img.
  struct Case {
    const char* label;
    std::string id;
    std::string regulatory;
    bool found;
    std::string file;
    int count;
  } cases[] = {
      {"no Default attribute: the default standard", "AAAA.BBBB.CCCC.0001", "FCC", true, "def.img", 3},
      {"identifier is upper-cased first", "aaaa.bbbb.cccc.0001", "", true, "def.img", 3},
      {"Default disable: the region's standard", "AAAA.BBBB.CCCC.0002", "ISED", true, "ised.img", 2},
      {"Default disable without a region", "AAAA.BBBB.CCCC.0002", "", false, "", 0},
      {"Default disable, region not listed", "AAAA.BBBB.CCCC.0002", "FCC", false, "", 0},
      {"a row without the standard lets the walk go on", "AAAA.BBBB.CCCC.0003", "FCC", true, "second-row.img", 7},
      {"unknown identifier", "AAAA.BBBB.CCCC.0009", "FCC", false, "", 0},
  };
  for (const Case& c : cases) {
    TempMachineRoot machine;
    InProcessLog log(machine);
    SarAntImage image;
    // The lower-case identifier case shows the ID is upper-cased before the rows are compared.
    EXPECT_EQ(getCfgPkInfo(putTable(machine, "m.xml", imageTable().xml()), c.id, c.regulatory, image), c.found) << c.label;
    EXPECT_EQ(image.file, c.file) << c.label;
    EXPECT_EQ(image.count, c.count) << c.label;
    // Every failing case must log at least one line at error level.
    if (!c.found) {
      EXPECT_TRUE(hasLine(log.text(), "[ERROR] ")) << c.label;
    }
  }
}

// value reports the name of the standard that was chosen, here ISED.
TEST(SarImageTable, GivesEveryFieldOfTheImageEntryAndLogs) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  SarAntImage image;
  ASSERT_TRUE(getCfgPkInfo(putTable(machine, "m.xml", imageTable().xml()), "AAAA.BBBB.CCCC.0002", "ISED", image));
  EXPECT_EQ(image.file, "ised.img");
  EXPECT_EQ(image.ver, "5.0");
  EXPECT_EQ(image.type, "DEV_OTA");
  EXPECT_EQ(image.value, "ISED");
  const std::string text = log.text();
  EXPECT_TRUE(hasLine(text, "getCfgPkInfo enter. WwanDeviceConfigID = AAAA.BBBB.CCCC.0002, Regulatory = ISED"));
  EXPECT_TRUE(hasLine(text, "Flash SarAnt Regulatory image"));
  EXPECT_TRUE(hasLine(text, "getCfgPkInfo done."));
}

TEST(SarImageTable, FailuresLogTheirLines) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  SarAntImage image;
  // A missing file logs the load failure and then the lookup's not-found line.
  EXPECT_FALSE(getCfgPkInfo("C:\\tables\\missing.xml", "X", "FCC", image));
  EXPECT_TRUE(hasLine(log.text(), "LoadFile xml failed, xmlPath = C:\\tables\\missing.xml"));
  EXPECT_TRUE(hasLine(log.text(), "Not Find SarAnt map."));
  WwanMappingTable table = imageTable();
  // ID 0002 disables its default, so an empty regulatory cannot pick an image and logs its own
  // line.
  EXPECT_FALSE(getCfgPkInfo(putTable(machine, "m.xml", table.xml()), "AAAA.BBBB.CCCC.0002", "", image));
  EXPECT_TRUE(hasLine(log.text(), "Regulatory is null,flash SarAnt faild."));
}

TEST(SarImageTable, AStandardWithoutItsImageEntryNamesNoImage) {
  TempMachineRoot machine;
  // The first ID1 row's default standard has no DEVFirmware entry, so the walk goes on to the
  // second row. "id1" finds it after upper-casing.
  const std::string xml =
      "<R><WwanDeviceConfigureIDToImageMappingTable>"
      "<WwanDeviceConfigID ID=\"ID1\"><Standard Value=\"default\"/></WwanDeviceConfigID>"
      "<WwanDeviceConfigID ID=\"ID1\"><Standard Value=\"default\"><DEVFirmware File=\"f.img\" Ver=\"1\" Type=\"T\" Count=\"1\"/></Standard></WwanDeviceConfigID>"
      "</WwanDeviceConfigureIDToImageMappingTable></R>";
  SarAntImage image;
  EXPECT_TRUE(getCfgPkInfo(putTable(machine, "m.xml", xml), "id1", "", image));
  EXPECT_EQ(image.file, "f.img");
}

// ---- GetSarSwitchMode --------------------------------------------------------------------

TEST(SarFunctionTable, DefaultRowsApplyUntilASpecificRowMatches) {
  struct Case {
    const char* label;
    std::vector<SarFunctionRow> rows;
    std::string current;
    std::string second;
    std::string regulatory;
    int result;
    int sarType;
    int dbOffset;
  } cases[] = {
      {"default row then a specific row without a match",
       {{"default", {{"FCC", 3, 1}}}, {"ID.0001", {{"CE", 9, 9}}}}, "ID.0001", "", "fcc", 1, 3, 1},
      {"specific row after the default overrides it",
       {{"DEFAULT", {{"FCC", 3, 1}}}, {"id.0001", {{"FCC", 5, 0}}}}, "ID.0001", "", "FCC", 1, 5, 0},
      {"specific row ends the walk",
       {{"ID.0001", {{"FCC", 5, 0}}}, {"default", {{"FCC", 3, 1}}}}, "ID.0001", "", "FCC", 1, 5, 0},
      {"later default overrides an earlier default",
       {{"default", {{"FCC", 3, 1}}}, {"default", {{"FCC", 4, 2}}}}, "ID.0001", "", "FCC", 1, 4, 2},
      {"the second identifier matches too",
       {{"ID.0001", {{"FCC", 6, 1}}}}, "ID.0003", "ID.0001", "FCC", 1, 6, 1},
      {"the first matching SarSwitch of a row",
       {{"ID.0001", {{"ISED", 1, 1}, {"ised", 2, 2}}}}, "ID.0001", "", "ISED", 1, 1, 1},
      {"no row for the region",
       {{"ID.0001", {{"CE", 6, 1}}}}, "ID.0001", "", "FCC", 0, -1, -1},
      {"an empty second identifier names no row without an ID",
       {{"", {{"FCC", 6, 1}}}}, "ID.0003", "", "FCC", 0, -1, -1},
  };
  // Rows are walked in order. A default row matching the region sets the outputs, and a later
  // default row overrides an earlier one (3,1 then 4,2 gives 4,2). A row whose ID matches the
  // current or the second identifier, ignoring case, with a matching region sets them and ends the
  // walk, so a default row after it has no effect. Regions match ignoring case ("fcc" finds FCC),
  // and within a row the first matching SarSwitch wins. An empty second identifier does not match
  // a row with an empty ID.
  for (const Case& c : cases) {
    TempMachineRoot machine;
    WwanMappingTable table;
    table.sarFunctions = c.rows;
    // Presets of -1 show that a result of 0 leaves both outputs untouched.
    int sarType = -1;
    int dbOffset = -1;
    EXPECT_EQ(GetSarSwitchMode(putTable(machine, "m.xml", table.xml()), c.current, c.regulatory, c.second, sarType, dbOffset),
              c.result)
        << c.label;
    EXPECT_EQ(sarType, c.sarType) << c.label;
    EXPECT_EQ(dbOffset, c.dbOffset) << c.label;
  }
}

TEST(SarFunctionTable, FailuresLogTheirLines) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  int sarType = 0;
  int dbOffset = 0;
  WwanMappingTable table;
  // Writes the table without its SarFunctionCustom element, so a lookup with a region stops at
  // that level.
  table.withSarFunctionCustom = false;
  const std::string path = putTable(machine, "m.xml", table.xml());
  // An empty regulatory logs "mcc is null" and returns 0.
  EXPECT_EQ(GetSarSwitchMode(path, "ID", "", "", sarType, dbOffset), 0);
  EXPECT_TRUE(hasLine(log.text(), "mcc is null"));
  EXPECT_EQ(GetSarSwitchMode(path, "ID", "FCC", "", sarType, dbOffset), 0);
  EXPECT_TRUE(hasLine(log.text(), "SarFunctionCustom xml item error."));
  // A missing file logs the load failure under the WWAN mapping table's name; the enter line, with
  // its regulatory, is logged before the load is tried.
  EXPECT_EQ(GetSarSwitchMode("C:\\tables\\none.xml", "ID", "FCC", "", sarType, dbOffset), 0);
  EXPECT_TRUE(hasLine(log.text(), "WwanDeviceIdImageMappingTable load faild. xmlPath = C:\\tables\\none.xml"));
  EXPECT_TRUE(hasLine(log.text(), "GetSarSwitchMode enter. Regulatory = FCC"));
}

// ---- carrier switch table ----------------------------------------------------------------

TEST(CarrierSwitchTable, IccidRangesCompareTheRestAfterTheCommonPrefix) {
  CarrierSwitchTable table;
  // Both bounds share a prefix, and the rest after it is read as hex capped at 0x7FFFFFFF. For the
  // "seven" row the prefix is 890141000 and the rests 0000000 and 9999999 span 0 to 0x9999999, so
  // 8901410001234567 (rest 0x1234567) lies inside. 890141000A000000 (rest 0xA000000) lies above,
  // 8901410010000000 breaks the prefix, and 89014100 is shorter than it. A lower-case ICCID does
  // not match the "upper" row, and 89860012 leaves a rest of 0x12 outside [0, 0].
  table.ranges = {
      {"8901260000000000000", "8901260009999999999", "cap"},   // differs in ten digits: capped
      {"8901410000000000", "8901410009999999", "seven"},       // differs in the last seven digits
      {"8988abcd", "8988ABCF", "upper"},
      {"898600", "898600", "same"},
  };
  struct Case {
    std::string iccid;
    int result;
    std::string carrier;
  } cases[] = {
      {"8901410000000000", 1, "seven"},
      {"8901410009999999", 1, "seven"},
      {"8901410001234567", 1, "seven"},
      {"890141000A000000", 0, "unchanged"},
      {"8901410010000000", 0, "unchanged"},
      {"89014100", 0, "unchanged"},
      {"8901260001234567890", 1, "cap"},  // both ends and the ICCID read as 0x7FFFFFFF
      {"8988ABCE", 1, "upper"},
      {"8988abce", 0, "unchanged"},
      {"898600", 1, "same"},
      {"89860012", 0, "unchanged"},  // rest 0x12 outside [0, 0]
  };
  for (const Case& c : cases) {
    TempMachineRoot machine;
    std::string carrier = "unchanged";
    // The table is written afresh into each case's own machine root.
    EXPECT_EQ(GetCarrierIdByIccid(c.iccid, putTable(machine, "s.xml", table.xml()), carrier), c.result) << c.iccid;
    EXPECT_EQ(carrier, c.carrier) << c.iccid;
  }
}

TEST(CarrierSwitchTable, BoundsOfDifferentLengthsCompareUpToTheShorterOne) {
  // When the bounds differ in length, the prefix is sought only up to the shorter one's length.
  EXPECT_TRUE(iccidInRange("12345", "123", "12345"));   // common part "123", rests 0..0x45
  EXPECT_FALSE(iccidInRange("12399", "123", "12345"));
  EXPECT_TRUE(iccidInRange("123", "123", "12345"));     // empty rest reads 0
}

TEST(CarrierSwitchTable, MccmncItemsMatchIgnoringCaseAndLeaveTheCarrierOtherwise) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  CarrierSwitchTable table;
  // Two items share 310410, and only the first, "1", is ever returned.
  table.items = {{"310410", "1"}, {"46000A", "7"}, {"310410", "2"}};
  const std::string path = putTable(machine, "s.xml", table.xml());
  std::string carrier = "unchanged";
  EXPECT_EQ(GetCarrierIdByMccmnc("310410", path, carrier), 1);
  EXPECT_EQ(carrier, "1");
  // "46000a" matches the item "46000A", so MCCMNC comparison ignores case.
  EXPECT_EQ(GetCarrierIdByMccmnc("46000a", path, carrier), 1);
  EXPECT_EQ(carrier, "7");
  carrier = "keep";
  // No item matches, yet the lookup returns 1, keeps the carrier it was given and logs it.
  EXPECT_EQ(GetCarrierIdByMccmnc("99999", path, carrier), 1);
  EXPECT_EQ(carrier, "keep");
  EXPECT_TRUE(hasLine(log.text(), "Carrier id: keep"));
  EXPECT_TRUE(hasLine(log.text(), "GetCarrierId by Mccmnc enter."));
}

// For each missing level both lookups give 0 and leave the carrier as it was; the ICCID lookup is
// also cut off at each of these levels.
TEST(CarrierSwitchTable, MissingLevelsGiveZero) {
  struct Case {
    std::string xml;
    std::string line;
  } cases[] = {
      {"<broken", "load xml error. xmlPath = C:\\tables\\s.xml"},
      {"<R/>", "switchingRuleNode is null."},
      {"<R><SwitchingRule/></R>", "selectionRuleNode is null."},
      {"<R><SwitchingRule><SelectionRule/></SwitchingRule></R>", "MCCMNCTable node is null."},
  };
  for (const Case& c : cases) {
    TempMachineRoot machine;
    InProcessLog log(machine);
    const std::string path = putTable(machine, "s.xml", c.xml);
    std::string carrier = "unchanged";
    EXPECT_EQ(GetCarrierIdByMccmnc("310410", path, carrier), 0) << c.xml;
    EXPECT_EQ(GetCarrierIdByIccid("8901", path, carrier), 0) << c.xml;
    EXPECT_EQ(carrier, "unchanged");
    EXPECT_TRUE(hasLine(log.text(), c.line)) << c.line;
  }
}

}  // namespace
