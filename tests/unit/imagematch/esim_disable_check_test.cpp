// esimDisableCheck through the built library, loaded the way the service loads it.
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/imagematch_harness.h"
#include "tests/support/imagematch_tables.h"

namespace {

using namespace skerry::test::imagematch;
using skerry::test::TempMachineRoot;

// The registry key holding the SystemSKU value that the library reads as the SKU.
constexpr const char* kBios = "HARDWARE\\DESCRIPTION\\System\\BIOS";
// The result string expected whenever the call leaves the modem's setting as it is; it is the
// largest 32-bit unsigned value, in decimal.
constexpr const char* kUnchanged = "4294967295";

// registryPath names the key and, after the comma, the value to read. The cases show list matches
// ignore case: "sku-blocked" matches "SKU-BLOCKED".
EsimTable standardTable() {
  EsimTable table;
  table.registryPath = std::string(kBios) + ",SystemSKU";
  table.skuBlackList = std::vector<std::string>{"SKU-BLOCKED", "OTHER"};
  table.imsiBlackList = std::vector<std::string>{"46001", "310410"};
  return table;
}

// sku, mccmnc, current and slot are passed as the call's arguments in that order. result is the
// single string expected back, and line is a log line to look for, skipped when null.
struct Case {
  const char* label;
  std::optional<EsimTable> table;          // none: no table file
  std::optional<std::string> registrySku;  // none: value not set
  std::string sku;
  std::string mccmnc;
  std::string current;
  std::string slot;
  std::string result;
  const char* line;
};

// Each case gets its own machine root and library install, so no registry value, table file or log
// carries over from the case before.
void runCase(const Case& c) {
  TempMachineRoot machine;
  LibraryInstall library(machine);
  if (c.registrySku) setHklmString(kBios, "SystemSKU", *c.registrySku);
  if (c.table) library.putSarAntFile("eSIMRegionRestrictTable.xml", c.table->xml());
  EXPECT_EQ(library.call({"esimDisableCheck", c.sku, c.mccmnc, c.current, c.slot}),
            (std::vector<std::string>{c.result}))
      << c.label;
  if (c.line) {
    EXPECT_TRUE(hasLine(library.logText(), c.line)) << c.label << "\n" << library.logText();
  }
}

TEST(EsimDisableCheck, BlockListsDecideTheRestriction) {
  EsimTable flagFalse = standardTable();
  flagFalse.flagValue = "false";
  EsimTable flagOther = standardTable();
  flagOther.flagValue = "yes";
  EsimTable noSkuList = standardTable();
  noSkuList.skuBlackList.reset();
  EsimTable noImsiList = standardTable();
  noImsiList.imsiBlackList.reset();
  // In these cases the result is 256 when the SKU is listed, 1 when only the home network is
  // listed on slot 1, and 0 when nothing is listed. The SKU takes precedence over the network, and
  // a result equal to current comes back as kUnchanged.
  const Case cases[] = {
      {"SKU still listed, modem carries 0x100", standardTable(), "sku-blocked", "", "", "256", "1", kUnchanged,
       "Check result equal current esim disable NV,not need to set esim disable."},
      {"SKU no longer listed: restriction lifted", standardTable(), "SKU-FREE", "", "50501", "256", "1", "0",
       "return result:0"},
      {"home network listed, slot 1", standardTable(), "SKU-FREE", "", "310410", "0", "1", "1",
       "MccMnc in black list, Mccmnc = 310410"},
      {"home network listed, slot 2", standardTable(), "SKU-FREE", "", "310410", "0", "2", kUnchanged,
       "Sim2 can not set IMSI esim disable."},
      {"SKU and home network listed", standardTable(), "SKU-BLOCKED", "", "310410", "0", "1", "256",
       "Sku in black list"},
      {"flag false even with 0x100", flagFalse, "SKU-BLOCKED", "", "", "256", "1", kUnchanged,
       "FlagValue is false,not need to set esim disable."},
      {"flag neither true nor false", flagOther, "SKU-BLOCKED", "", "", "0", "1", kUnchanged, "Main disable error."},
      {"no SKU list even with the network listed", noSkuList, "SKU-FREE", "", "310410", "0", "1", kUnchanged,
       "SKU black xml item error."},
      {"no IMSI list", noImsiList, "SKU-FREE", "", "310410", "0", "1", kUnchanged, "IMSI black xml item error."},
      {"no SKU at all: only the network counts", standardTable(), std::nullopt, "", "46001", "0", "1", "1", nullptr},
      {"the registry SKU wins over the argument", standardTable(), "SKU-BLOCKED", "SKU-FREE", "", "0", "1", "256",
       nullptr},
      {"the argument stands in for a missing registry SKU", standardTable(), std::nullopt, "OTHER", "", "0", "1",
       "256", "Read Registry Key error."},
  };
  for (const Case& c : cases) runCase(c);
}

TEST(EsimDisableCheck, EndCountTakesTheLastCharactersOfTheRegistryValue) {
  // EndCount keeps the last num characters of the registry value: "PC-MODEL-SKU-1" with num 4
  // gives "KU-1", which the list holds, so the result is 256. The types entry spelled "endcount"
  // still matches.
  EsimTable endCount = standardTable();
  endCount.selectTypeName = "EndCount";
  endCount.types = {{"Other", "2"}, {"endcount", "4"}};
  endCount.skuBlackList = std::vector<std::string>{"KU-1"};
  EsimTable tooLong = endCount;
  // 40 is longer than the 14-character value, so the registry value is dropped and the sku
  // argument is checked instead.
  tooLong.types = {{"EndCount", "40"}};
  EsimTable negative = endCount;
  negative.types = {{"EndCount", "-2"}};
  EsimTable disabled = endCount;
  disabled.xmlEnable = "Disable";
  EsimTable otherType = endCount;
  otherType.selectTypeName = "endcount";  // SelectTypeName is case-sensitive
  const Case cases[] = {
      {"num 4", endCount, "PC-MODEL-SKU-1", "", "", "0", "1", "256", "GeteSIMSystemSKU done."},
      {"num past the value's length: the argument is used", tooLong, "PC-MODEL-SKU-1", "KU-1", "", "0", "1", "256",
       nullptr},
      {"num past the value's length, argument not listed", tooLong, "PC-MODEL-SKU-1", "x", "", "256", "1", "0",
       nullptr},
      {"negative num: the argument is used", negative, "PC-MODEL-SKU-1", "KU-1", "", "0", "1", "256", nullptr},
      {"XmlEnable not Enable: the argument is used", disabled, "PC-MODEL-SKU-1", "none", "", "256", "1", "0",
       nullptr},
      {"unknown SelectTypeName: the argument is used", otherType, "PC-MODEL-SKU-1", "KU-1", "", "0", "1", "256",
       nullptr},
  };
  for (const Case& c : cases) runCase(c);
}

TEST(EsimDisableCheck, InputsOutsideTheirRangeLeaveTheModemAlone) {
  // Slots other than 1 and 2, the current values 65536 and 257, a missing table and null texts all
  // return kUnchanged, each with its own log line.
  const Case cases[] = {
      {"SIM slot 3", standardTable(), "SKU-BLOCKED", "", "", "0", "3", kUnchanged, "Sim type erorr"},
      {"SIM slot 0", standardTable(), "SKU-BLOCKED", "", "", "0", "0", kUnchanged, "Sim type erorr"},
      {"globally disabled", standardTable(), "SKU-BLOCKED", "", "", "65536", "1", kUnchanged,
       "Modem is global disabled,not need do nothing."},
      {"0x101 is no value of the modem", standardTable(), "SKU-BLOCKED", "", "", "257", "1", kUnchanged,
       "Esim parameters error."},
      {"missing table", std::nullopt, "SKU-BLOCKED", "", "", "0", "1", kUnchanged, "eSIMRegionRestrictTable not exist:"},
      {"null texts read as empty", standardTable(), std::nullopt, kNull, kNull, "0", "1", kUnchanged,
       "SKU & Imsi is null"},
  };
  for (const Case& c : cases) runCase(c);
}

// Slot 3 is rejected before the SKU lookup and the type lookup run, but the parameters are logged
// first, with "%s" in the SKU written as it stands.
TEST(EsimDisableCheck, SlotThreeReadsNoTableAndTheParametersAreLogged) {
  TempMachineRoot machine;
  LibraryInstall library(machine);
  library.putSarAntFile("eSIMRegionRestrictTable.xml", standardTable().xml());
  EXPECT_EQ(library.call({"esimDisableCheck", "MY-SKU %s", "310410", "256", "3"}),
            (std::vector<std::string>{kUnchanged}));
  const std::string log = library.logText();
  EXPECT_TRUE(hasLine(log, "esimDisableCheck enter."));
  EXPECT_TRUE(hasLine(log, "Esim parameters:256,Sim type=3"));
  EXPECT_TRUE(hasLine(log, ": MY-SKU %s"));
  EXPECT_TRUE(hasLine(log, ": 310410"));
  EXPECT_FALSE(hasLine(log, "GeteSIMSystemSKU enter."));
  EXPECT_FALSE(hasLine(log, "getEsimDisableType enter."));
}

TEST(EsimDisableCheck, MissingTableLinesNameThePath) {
  TempMachineRoot machine;
  LibraryInstall library(machine);
  EXPECT_EQ(library.call({"esimDisableCheck", "SKU", "310410", "0", "1"}), (std::vector<std::string>{kUnchanged}));
  // The missing-table line includes the table's path under FwSwitchBin\SarAntData.
  EXPECT_TRUE(hasLine(library.logText(), "FwSwitchBin\\SarAntData\\eSIMRegionRestrictTable.xml"));
}

}  // namespace
