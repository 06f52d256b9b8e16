// HPUEFunctionCorrection through the built library, loaded the way the service loads it.
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/imagematch_harness.h"
#include "tests/support/imagematch_tables.h"

namespace {

using namespace skerry::test::imagematch;
using skerry::test::TempMachineRoot;

// Region type names in hpueRegions match hpueTypes without regard to case, so MCC 310's "fcc"
// finds the "FCC" bands. By the 310 case, only the exact names LTE Band41, NR Band41, NR Band77,
// NR Band78 and NR Band79 fill slots 0 to 4, in that order. A repeated band keeps its last action,
// so Band79 ends at 2, while "nr band78" and NR Band99 fill no slot.
RegionTable hpueTable() {
  RegionTable table;
  table.regions = {{"310", "FCC"}};
  table.hpueRegions = {{"310", "fcc"}, {"302", "ISED"}, {"460", "CN"}, {"440", "JP"}};
  table.hpueTypes = {
      {"ISED", {{"LTE Band41", "1"}}},
      {"FCC",
       {{"LTE Band41", "1"}, {"NR Band41", "2"}, {"NR Band77", "1"}, {"NR Band78", "2"}, {"nr band78", "9"},
        {"NR Band79", "1"}, {"NR Band79", "2"}, {"NR Band99", "7"}}},
      {"CN", {}},
      {"JP", {{"NR Band78", "x"}, {"NR Band77", "3abc"}}},
  };
  return table;
}

// Keeps the region row but has no HPUE subtree, for the case that expects the subtree error.
RegionTable withoutHpue() {
  RegionTable table;
  table.regions = {{"310", "FCC"}};
  table.withHpue = false;
  return table;
}

// Builds the expected call output: the result, then the count (always "5" in these tests, even on
// failure), then ten action slots with unset ones as "0". For example, expected("1", {"1"}) gives
// {"1", "5", "1"} followed by nine "0".
std::vector<std::string> expected(const std::string& result, std::vector<std::string> slots) {
  std::vector<std::string> out = {result, "5"};
  slots.resize(10, "0");
  out.insert(out.end(), slots.begin(), slots.end());
  return out;
}

// For 440, "3abc" reads as 3 in slot 2 and "x" as 0 in slot 3. The whole MCC text is matched, so
// "3104" fails, and a two-character or null MCC is rejected before any lookup.
TEST(HpueCorrection, RegionTypesGiveTheBandActions) {
  struct Case {
    const char* label;
    std::string mcc;
    std::vector<std::string> out;
    const char* line;
  } cases[] = {
      {"region type names differ only in case; later entries overwrite, other names are ignored", "310",
       expected("1", {"1", "2", "1", "2", "2"}), "Out Param: 1,1,5"},
      {"another region", "302", expected("1", {"1"}), "RegionType is: ISED"},
      {"a region type without bands", "460", expected("1", {}), "HPUEFunctionCorrection done."},
      {"actions read their leading digits", "440", expected("1", {"0", "0", "3", "0"}), nullptr},
      {"an MCC without a region row, no default", "999", expected("0", {}), "Get Regulatory via mcc error. MCC = 999"},
      {"the whole MCC text is matched", "3104", expected("0", {}), "Get Regulatory via mcc error. MCC = 3104"},
      {"two characters", "31", expected("0", {}), "Current region mccmnc is Invalid."},
      {"a null MCC reads as empty", kNull, expected("0", {}), "Current region mccmnc is Invalid."},
  };
  // Each case gets a fresh machine root and install, so no table or log line carries over between
  // cases.
  for (const auto& c : cases) {
    TempMachineRoot machine;
    LibraryInstall library(machine);
    library.putSarAntFile("RegionMappingTable.xml", hpueTable().xml());
    // The returned list holds the result, then the count, then the array slots; "@array" and
    // "@count" stand for the two output arguments.
    EXPECT_EQ(library.call({"HPUEFunctionCorrection", c.mcc, "@array", "@count"}), c.out) << c.label;
    if (c.line) {
      EXPECT_TRUE(hasLine(library.logText(), c.line)) << c.label << "\n" << library.logText();
    }
  }
}

// AU has a region row but no band list under hpueTypes, so the call fails yet still reports count
// 5 and zeroed slots.
TEST(HpueCorrection, ARegionTypeWithoutAnEntryGivesZero) {
  TempMachineRoot machine;
  LibraryInstall library(machine);
  RegionTable table = hpueTable();
  table.hpueRegions.push_back({"505", "AU"});
  library.putSarAntFile("RegionMappingTable.xml", table.xml());
  EXPECT_EQ(library.call({"HPUEFunctionCorrection", "505", "@array", "@count"}), expected("0", {}));
  EXPECT_TRUE(hasLine(library.logText(), "Get HPUE Mode via Regulatory error. Regulatory = AU"));
}

// Each failure point, from a missing file to text that does not parse, gives result 0 with count 5
// and zero slots, and logs its own line.
TEST(HpueCorrection, MissingTablesAndSubtreesGiveZeroWithCountFive) {
  struct Case {
    const char* label;
    std::optional<std::string> xml;
    const char* line;
  } cases[] = {
      {"no table", std::nullopt, "RegionMappingTable.xml not exist."},
      {"no HPUE subtree", withoutHpue().xml(), "Get HPUEFunctionCorrection xml item error."},
      {"no RegionTypeMapping", std::string("<R><HPUEFunctionCorrection/></R>"), "Get RegionTypeMapping xml item error."},
      {"not XML", std::string("<R>"), "RegionMappingTable load faild. xmlPath = "},
  };
  for (const auto& c : cases) {
    TempMachineRoot machine;
    LibraryInstall library(machine);
    // Without xml, no table file is written at all.
    if (c.xml) library.putSarAntFile("RegionMappingTable.xml", *c.xml);
    EXPECT_EQ(library.call({"HPUEFunctionCorrection", "310", "@array", "@count"}), expected("0", {})) << c.label;
    EXPECT_TRUE(hasLine(library.logText(), c.line)) << c.label;
  }
}

TEST(HpueCorrection, NullOutputsGiveZeroWithoutWriting) {
  TempMachineRoot machine;
  LibraryInstall library(machine);
  library.putSarAntFile("RegionMappingTable.xml", hpueTable().xml());
  // Passing either output as null fails the call with 0 and leaves the non-null buffer unwritten
  // too; "-" marks the null output in the returned list.
  std::vector<std::string> nullCount = {"0", "-"};
  nullCount.resize(12, "-7");  // the slots keep what the caller put there
  EXPECT_EQ(library.call({"HPUEFunctionCorrection", "310", "@array", kNull}), nullCount);
  std::vector<std::string> nullArray = {"0", "-7"};  // the count keeps what the caller put there
  nullArray.resize(12, "-");
  EXPECT_EQ(library.call({"HPUEFunctionCorrection", "310", kNull, "@count"}), nullArray);
}

}  // namespace
