// SarSwitchCheck through the built library, loaded the way the service loads it.
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/imagematch_harness.h"
#include "tests/support/imagematch_tables.h"

namespace {

using namespace skerry::test::imagematch;
using skerry::test::TempMachineRoot;

// Key read for the registered identifier that flag 2 uses.
constexpr const char* kServiceKey = "SOFTWARE\\WOW6432Node\\Vexel\\SkerryService";

// Region rows for MCC 310 (FCC) and 302 (ISED); other MCCs have no row.
RegionTable regions() {
  RegionTable table;
  table.regions = {{"310", "FCC"}, {"302", "ISED"}};
  return table;
}

// One call: the mcc, sarType and dbOffset inputs, the flag, and the expected result with the two
// in/out values after the call.
struct Case {
  const char* label;
  std::vector<SarFunctionRow> rows;
  std::string mcc;
  int sarType;
  int dbOffset;
  std::string flag;  // "@null" or a number
  int result;
  int outType;
  int outOffset;
  const char* line;    // a line the log must hold, or null
  const char* absent;  // a line it must not hold, or null
};

// Each call gets a fresh machine root. registeredId, when given, is stored under kServiceKey, and
// both tables are written before the call. The call returns the result, sarType and dbOffset, in
// that order.
void runCase(const Case& c, const char* registeredId = nullptr) {
  TempMachineRoot machine;
  LibraryInstall library(machine);
  if (registeredId) setHklmString(kServiceKey, "WwanDeviceConfigurationID", registeredId);
  WwanMappingTable mapping;
  mapping.sarFunctions = c.rows;
  library.putSarAntFile("RegionMappingTable.xml", regions().xml());
  library.putSarAntFile("WwanDeviceIdImageMappingTable.xml", mapping.xml());
  const std::vector<std::string> out =
      library.call({"SarSwitchCheck", c.mcc, std::to_string(c.sarType), std::to_string(c.dbOffset), c.flag});
  EXPECT_EQ(out, (std::vector<std::string>{std::to_string(c.result), std::to_string(c.outType),
                                           std::to_string(c.outOffset)}))
      << c.label;
  const std::string log = library.logText();
  if (c.line) {
    EXPECT_TRUE(hasLine(log, c.line)) << c.label << "\n" << log;
  }
  if (c.absent) {
    EXPECT_FALSE(hasLine(log, c.absent)) << c.label << "\n" << log;
  }
}

// Each row gives a region's required type and offset. In these cases a required part of 0 is not
// compared: (3,0) against current (3,2), and (0,1) against (4,1), give 0 and keep the current
// pair. (5,1) against (4,1), and (3,0) against (4,2), give 1 and return the required pair. Only
// the first three characters form the MCC, so "31041" matches 310, and a failed lookup returns 0
// with the inputs unchanged.
TEST(SarSwitchCheck, TheRequiredPairDecidesWhetherTheModemMustBeReset) {
  const std::vector<SarFunctionRow> fcc30 = {{"default", {{"FCC", 3, 0}}}};
  const std::vector<SarFunctionRow> fcc01 = {{"default", {{"FCC", 0, 1}}}};
  const std::vector<SarFunctionRow> fcc51 = {{"default", {{"FCC", 5, 1}}}};
  const std::vector<SarFunctionRow> ceOnly = {{"default", {{"CE", 5, 1}}}};
  const Case cases[] = {
      {"required (3,0), current (3,2)", fcc30, "310", 3, 2, "0", 0, 3, 2, "No need to switch Mode.", nullptr},
      {"required (0,1), current (4,1)", fcc01, "310", 4, 1, "0", 0, 4, 1, "No need to switch Mode.", nullptr},
      {"required (5,1), current (4,1)", fcc51, "310", 4, 1, "0", 1, 5, 1, "Not match, Need to reset Modem.", nullptr},
      {"required (3,0), current (4,2)", fcc30, "310", 4, 2, "0", 1, 3, 0, "Not match, Need to reset Modem.", nullptr},
      {"required equal to current", fcc51, "310", 5, 1, "0", 0, 5, 1, "Out Param: 0,5,1", "switch Mode"},
      {"required equal to current (no reset line)", fcc51, "310", 5, 1, "0", 0, 5, 1, "SarSwitchCheck done.",
       "Need to reset Modem"},
      {"no SarSwitch row for the region", ceOnly, "310", 4, 1, "0", 0, 4, 1,
       "Get Regulatory via mcc error. Regulatory = FCC", nullptr},
      {"only the first three characters are the MCC", fcc51, "31041", 4, 1, "0", 1, 5, 1,
       "getRegulatoryByMcc enter. MCC = 310", nullptr},
      {"a two-character MCC", fcc51, "31", 4, 1, "0", 0, 4, 1, "Current region mccmnc is Invalid.", nullptr},
      {"a null MCC reads as empty", fcc51, kNull, 4, 1, "0", 0, 4, 1, "Current region mccmnc is Invalid.", nullptr},
      {"an MCC without a region row", fcc51, "460", 4, 1, "0", 0, 4, 1, "Get Regulatory via mcc error. MCC = 460",
       nullptr},
      {"a null flag counts as 0", fcc51, "310", 4, 1, kNull, 1, 5, 1, "Modem Feature Flag : 0", nullptr},
  };
  for (const Case& c : cases) runCase(c);
}

// Both the enter line and the input line with mcc, sarType and dbOffset are written.
TEST(SarSwitchCheck, TheInputsAreLogged) {
  runCase({"input line", {{"default", {{"FCC", 5, 1}}}}, "310", 4, 1, "0", 1, 5, 1, "Input Param: 310,4,1", nullptr});
  runCase({"enter line", {{"default", {{"FCC", 5, 1}}}}, "310", 4, 1, "0", 1, 5, 1, "SarSwitchCheck Enter.", nullptr});
}

// With flag 2, the registered identifier's last group goes from 0003 to 0005, and that row's ISED
// pair (2,1) is used; flag 1 keeps 0003 and its pair (1,1). With no registered identifier, the
// default row applies.
TEST(SarSwitchCheck, FlagTwoRaisesTheRegisteredIdentifierByTwo) {
  const std::vector<SarFunctionRow> rows = {{"AAAA.BBBB.CCCC.0003", {{"ISED", 1, 1}}},
                                            {"AAAA.BBBB.CCCC.0005", {{"ISED", 2, 1}}}};
  runCase({"flag 2", rows, "302", 0, 0, "2", 1, 2, 1, "The WwanConfigID of plusing 2 : AAAA.BBBB.CCCC.0005", nullptr},
          "AAAA.BBBB.CCCC.0003");
  runCase({"flag 1", rows, "302", 0, 0, "1", 1, 1, 1,
           "No ISED TASAR switch was detected,WWANConfigID doesn't need to add 2.", nullptr},
          "AAAA.BBBB.CCCC.0003");
  runCase({"flag 2 without a registered identifier", {{"default", {{"ISED", 4, 4}}}}, "302", 0, 0, "2", 1, 4, 4,
           "strCurWwanConfigID : default", nullptr});
}

// Whichever table is missing, the call returns 0 and sets both outputs to 0 instead of keeping the
// inputs.
TEST(SarSwitchCheck, AMissingTableSetsBothOutputsToZero) {
  struct Missing {
    const char* keep;
    const char* line;
  } cases[] = {{"WwanDeviceIdImageMappingTable.xml", "RegionMappingTable.xml not exist."},
               {"RegionMappingTable.xml", "WwanDeviceIdImageMappingTable.xml not exist."}};
  for (const Missing& c : cases) {
    TempMachineRoot machine;
    LibraryInstall library(machine);
    library.putSarAntFile(c.keep, regions().xml());
    EXPECT_EQ(library.call({"SarSwitchCheck", "310", "4", "1", "0"}), (std::vector<std::string>{"0", "0", "0"}))
        << c.keep;
    EXPECT_TRUE(hasLine(library.logText(), c.line)) << c.keep;
  }
}

// A null sarType or dbOffset fails the call with 0, and the other output keeps its input value;
// "-" marks the null one.
TEST(SarSwitchCheck, NullOutputsGiveZeroWithoutWritingTheOther) {
  TempMachineRoot machine;
  LibraryInstall library(machine);
  WwanMappingTable mapping;
  mapping.sarFunctions = {{"default", {{"FCC", 5, 1}}}};
  library.putSarAntFile("RegionMappingTable.xml", regions().xml());
  library.putSarAntFile("WwanDeviceIdImageMappingTable.xml", mapping.xml());
  EXPECT_EQ(library.call({"SarSwitchCheck", "310", kNull, "1", "0"}), (std::vector<std::string>{"0", "-", "1"}));
  EXPECT_EQ(library.call({"SarSwitchCheck", "310", "4", kNull, "0"}), (std::vector<std::string>{"0", "4", "-"}));
}

}  // namespace
