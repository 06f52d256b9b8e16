// Typed accessors: defaults, corrections, retries and the values other components share.
#include <gtest/gtest.h>

#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_registry/registry_fixture.h"
#include "tests/unit/service_registry/registry_trace_lines.h"

namespace {

using namespace skerry::test;

// A missing value gives 15. A stored value of 255 or more is capped to 254, and 0 passes through.
// The accessor traces the stored value even when it caps it, e.g. 300 is traced but 254 is
// returned.
TEST(LowBatteryWarning, DefaultsAndCeiling) {
  struct Case {
    const char* label;
    bool present;
    DWORD stored;
    DWORD result;
  };
  const Case cases[] = {{"missing", false, 0, 15}, {"14", true, 14, 14},    {"254", true, 254, 254},
                        {"255", true, 255, 254},   {"300", true, 300, 254}, {"0", true, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    if (c.present) putDword(regkey::kService, L"LowBatteryWarning", c.stored);
    TraceCapture capture;
    EXPECT_EQ(Registry::queryLowBatteryWarning(), c.result);
    // The key itself is missing here, because TempMachineRoot is empty.
    Lines expected = c.present ? dwordRead(kServiceKeyText, "LowBatteryWarning", static_cast<int>(c.stored))
                               : dwordKeyMissing();
    expected += c.present ? accessorRead("queryLowBatteryWarning", "LowBatteryWarning", static_cast<int>(c.stored))
                          : accessorMissing("queryLowBatteryWarning", "LowBatteryWarning");
    EXPECT_EQ(capture.lines(), expected);
  }
}

// Only the low byte is judged. 0x102 is treated as 2 and corrected to 6. 0xFF07 is treated as 7,
// accepted and returned as 7, not 0xFF07.
TEST(CheckRatConfigurationRegistry, TableOnTheLowByte) {
  struct Case {
    DWORD given;
    DWORD result;
    bool corrected;
    bool known;
  };
  // Corrections: 2→6, 3→7, 5→7, 10→14, 11→15, 13→15. Values outside the table (0, 16, 254) give
  // 255 with no trace and no write.
  const Case cases[] = {
      {1, 1, false, true},     {2, 6, true, true},       {3, 7, true, true},      {4, 4, false, true},
      {5, 7, true, true},      {6, 6, false, true},      {7, 7, false, true},     {8, 8, false, true},
      {9, 9, false, true},     {10, 14, true, true},     {11, 15, true, true},    {12, 12, false, true},
      {13, 15, true, true},    {14, 14, false, true},    {15, 15, false, true},   {255, 255, false, true},
      {0, 255, false, false},  {16, 255, false, false},  {254, 255, false, false}, {0x102, 6, true, true},
      {0xFF07, 7, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    TempMachineRoot root;
    // 99 is a marker: it stays in place unless the function writes the corrected value.
    putDword(regkey::kService, L"RATConfiguration", 99);
    TraceCapture capture;
    EXPECT_EQ(Registry::CheckRatConfigurationRegistry(c.given), c.result);
    const int low = static_cast<int>(c.given & 0xFF);
    Lines expected;
    if (c.known && !c.corrected) {
      expected.push_back("Registry::CheckRatConfigurationRegistry : registry is valid. " + std::to_string(low) + "\n");
    } else if (c.corrected) {
      expected.push_back("Registry::CheckRatConfigurationRegistry : registry is invalid, service will correct registry from " +
                         std::to_string(low) + " to " + std::to_string(c.result) + "\n");
      expected += dwordWritten("RATConfiguration", static_cast<int>(c.result), true);
    }
    EXPECT_EQ(capture.lines(), expected);
    // Only a correction writes; valid and unknown values both leave the stored 99.
    EXPECT_EQ(std::get<DWORD>(valuesOf(regkey::kService).at(L"RATConfiguration")), c.corrected ? c.result : 99u);
  }
}

// A retry count of 5 means six reads, attempts 0 through 5, before 0 is returned. The ScaledClock
// is in place while the calls wait between attempts.
TEST(QueryNewFwPackageStatus, RetriesWhileTheValueIsMissing) {
  TempMachineRoot root;
  ScaledClock clock(0.01);
  TraceCapture capture;
  // false selects NewFwPackage; true selects NewFwPackage_Ext, as the next test shows.
  EXPECT_EQ(Registry::queryNewFwPackageStatus(5, 200, false), 0u);
  Lines expected;
  // The bound is <= because the first read counts as attempt 0.
  for (int attempt = 0; attempt <= 5; ++attempt) {
    expected += dwordKeyMissing();
    expected.push_back("Registry::queryNewFwPackageStatus : Registry name: >> NewFwPackage << NOT exist, retry: " +
                       std::to_string(attempt) + "/5\n");
  }
  EXPECT_EQ(capture.lines(), expected);  // six reads
}

TEST(QueryNewFwPackageStatus, ReadsTheFlagOrTheExtendedFlag) {
  TempMachineRoot root;
  putDword(regkey::kWudf, L"NewFwPackage", 1);
  putDword(regkey::kWudf, L"NewFwPackage_Ext", 3);
  // The trace shows the full driver parameters path that regkey::kWudf stands for.
  const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\WUDF\\Services\\FwUpdateDriver\\Parameters";
  TraceCapture capture;
  EXPECT_EQ(Registry::queryNewFwPackageStatus(5, 200, false), 1u);
  EXPECT_EQ(Registry::queryNewFwPackageStatus(5, 200, true), 3u);
  Lines expected;
  expected += dwordRead(key, "NewFwPackage", 1);
  expected += accessorRead("queryNewFwPackageStatus", "NewFwPackage", 1);
  expected += dwordRead(key, "NewFwPackage_Ext", 3);
  expected += accessorRead("queryNewFwPackageStatus", "NewFwPackage_Ext", 3);
  EXPECT_EQ(capture.lines(), expected);
}

// The SarConfig key exists but Config_Inst does not, so each of the three reads misses the value
// rather than the key.
TEST(QueryNewSarPackageStatus, RetriesThenGivesZero) {
  TempMachineRoot root;
  makeKey(regkey::kSarConfig);
  ScaledClock clock(0.01);
  TraceCapture capture;
  EXPECT_EQ(Registry::queryNewSarPackageStatus(2, 200), 0u);
  Lines expected;
  for (int attempt = 0; attempt <= 2; ++attempt) {
    expected += dwordValueMissing();
    expected.push_back("Registry::queryNewSarPackageStatus : Registry name: >> Config_Inst << NOT exist, retry: " +
                       std::to_string(attempt) + "/2\n");
  }
  EXPECT_EQ(capture.lines(), expected);
}

// Each adapter's FlashingStatus is written only when it differs from the requested value, or when
// force is set; a missing value counts as 0. For example, "missing, set 1" writes both adapters,
// while "missing counts as 0" writes neither.
TEST(ConditionSetServiceFlashingStatus, WritesOnlyWhereItDiffersUnlessForced) {
  struct Case {
    const char* label;
    int first;   // -1: missing
    int second;
    DWORD value;
    bool force;
    bool writesFirst;
    bool writesSecond;
  };
  const Case cases[] = {{"both differ", 0, 0, 1, false, true, true},
                        {"first equal", 1, 0, 1, false, false, true},
                        {"both equal", 1, 1, 1, false, false, false},
                        {"both equal, forced", 1, 1, 1, true, true, true},
                        {"missing counts as 0", -1, -1, 0, false, false, false},
                        {"missing, set 1", -1, -1, 1, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    // kNetAdapterA is the one traced as "WwanNet(Brel)", and kNetAdapterB as "WwanNet".
    if (c.first >= 0) putDword(regkey::kNetAdapterA, L"FlashingStatus", static_cast<DWORD>(c.first));
    if (c.second >= 0) putDword(regkey::kNetAdapterB, L"FlashingStatus", static_cast<DWORD>(c.second));
    TraceCapture capture;
    // Returns true in every case, whether or not anything was written.
    EXPECT_TRUE(Registry::ConditionSetServiceFlashingStatus(c.value, c.force));
    const Lines lines = capture.lines();
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    const std::string v = std::to_string(c.value);
    EXPECT_EQ(has("Registry::ConditionSetServiceFlashingStatus : Registry WwanNet(Brel) FlashingStatus is not " + v +
                  ", need to be set\n"),
              c.writesFirst);
    EXPECT_EQ(has("Registry::ConditionSetServiceFlashingStatus : Registry WwanNet FlashingStatus is not " + v +
                  ", need to be set\n"),
              c.writesSecond);
    if (c.writesFirst) {
      EXPECT_EQ(std::get<DWORD>(valuesOf(regkey::kNetAdapterA).at(L"FlashingStatus")), c.value);
    }
    if (c.writesSecond) {
      EXPECT_EQ(std::get<DWORD>(valuesOf(regkey::kNetAdapterB).at(L"FlashingStatus")), c.value);
    }
    // In these cases the not-found read trace appears only when the first adapter's value is
    // missing and the call is not forced.
    EXPECT_EQ(has("Registry::queryFlashingStatus : Registry name: >> FlashingStatus << NOT exist\n"),
              !c.force && c.first < 0);
  }
}

// 6 is written to FlashStatus in the service key, and its state name is traced after the write.
TEST(SetServiceFlashStatus, WritesAndNamesTheState) {
  TempMachineRoot root;
  TraceCapture capture;
  EXPECT_EQ(Registry::setServiceFlashStatus(6), ERROR_SUCCESS);
  Lines expected = dwordWritten("FlashStatus", 6, false, kServiceKeyText);
  expected.push_back("Registry::setServiceFlashStatus : FSM change to -> FSM_FLASH_WHOLE_PROCESS_SUCCESS\n");
  EXPECT_EQ(capture.lines(), expected);
  EXPECT_EQ(std::get<DWORD>(valuesOf(regkey::kService).at(L"FlashStatus")), 6u);
}

// A missing TraceLevel gives 1. The call traces two lines; only the second, the accessor's own
// line, is checked.
TEST(QueryLogLevel, DefaultIsOne) {
  struct Case {
    const char* label;
    bool present;
    DWORD stored;
    Lines trace;
  };
  const Case cases[] = {
      {"missing", false, 0, accessorDefault("QueryLogLevel", "TraceLevel", 1)},
      {"0", true, 0, accessorIs("QueryLogLevel", "TraceLevel", 0)},
      {"3", true, 3, accessorIs("QueryLogLevel", "TraceLevel", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    if (c.present) putDword(regkey::kService, L"TraceLevel", c.stored);
    TraceCapture capture;
    EXPECT_EQ(Registry::QueryLogLevel(), c.present ? c.stored : 1u);
    const Lines lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.trace[0]);
  }
}

// One empty root serves every case, so each accessor reports its missing-value default. For
// NvmCheckStatus that default is 0xFFFFFFFF, the same value CheckServiceRegistry replaces with 2.
TEST(TypedAccessors, DefaultsWhenMissing) {
  struct Case {
    const char* name;
    DWORD (*query)();
    DWORD missing;
  };
  const Case cases[] = {
      {"queryResetType", Registry::queryResetType, 2},
      {"queryMaxRollbackTimesRegistry", Registry::queryMaxRollbackTimesRegistry, 1},
      {"queryRegistryNvmCheck", Registry::queryRegistryNvmCheck, 0xFFFFFFFF},
      {"queryEurcrptFeature", Registry::queryEurcrptFeature, 1},
      {"QueryRegistryIsOOBEEndTimeCheckEnabled", Registry::QueryRegistryIsOOBEEndTimeCheckEnabled, 1},
      {"QueryRegistryWccdStatus", Registry::QueryRegistryWccdStatus, 7},
      {"QueryRegistryIsBiosSarEnable", Registry::QueryRegistryIsBiosSarEnable, 0},
      {"queryRegistryRATConfiguration", [] { return DWORD{Registry::queryRegistryRATConfiguration()}; }, 255},
      {"queryRegistryConfigModemBlacklist", [] { return DWORD{Registry::queryRegistryConfigModemBlacklist()}; }, 255},
  };
  // Every case reads the same empty registry, which none of the accessors changes.
  TempMachineRoot root;
  for (const Case& c : cases) EXPECT_EQ(c.query(), c.missing) << c.name;
  // The two string accessors default to "IMAGE_STATE_COMPLETE" and to empty text.
  EXPECT_EQ(Registry::queryImageState(), L"IMAGE_STATE_COMPLETE");
  EXPECT_EQ(Registry::QueryRegistryPCIeOnlySKUID(), L"");
}

TEST(TypedAccessors, StoredTextAndBytes) {
  TempMachineRoot root;
  putString(regkey::kDriver, L"PCIE_Only_SKUID", L"0A1B;0C2D");
  putString(regkey::kDriver, L"FwUpdateOption", L"Factory_Mode");
  putDword(regkey::kService, L"RATConfiguration", 0x1234);
  TraceCapture capture;
  EXPECT_EQ(Registry::QueryRegistryPCIeOnlySKUID(), L"0A1B;0C2D");
  std::wstring option;
  EXPECT_EQ(Registry::queryFwUpdateOption(option), ERROR_SUCCESS);
  EXPECT_EQ(option, L"Factory_Mode");
  // Only the low byte, 0x34, of the stored 0x1234 is returned.
  EXPECT_EQ(Registry::queryRegistryRATConfiguration(), 0x34);
  const Lines lines = capture.lines();
  // Four lines are traced; only the two text reads are checked.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Registry::QueryRegistryPCIeOnlySKUID : Registry name: PCIE_Only_SKUID : 0A1B;0C2D\n");
  EXPECT_EQ(lines[1], "Registry::queryFwUpdateOption : Registry name: FwUpdateOption : Factory_Mode\n");
}

// A missing build number gives false, and so does any build up to 21999; 22000 and above give
// true.
TEST(GetOSVerFromRegistryKey, BuildsAbove21999) {
  struct Case {
    const wchar_t* build;  // null: missing
    bool result;
  };
  const Case cases[] = {{nullptr, false}, {L"19045", false}, {L"21999", false}, {L"22000", true}, {L"26100", true}};
  for (const Case& c : cases) {
    TempMachineRoot root;
    if (c.build) putString(regkey::kWindowsVersion, L"CurrentBuildNumber", c.build);
    EXPECT_EQ(Registry::GetOSVerFromRegistryKey(), c.result) << (c.build ? text::wideToUtf8(c.build) : "missing");
  }
}

// The second TMBUICC call finds the key and only traces that it exists; both calls return success.
TEST(SetRegistryUicc, CreatesTheDiscoveryServerKeyOnce) {
  TempMachineRoot root;
  TraceCapture capture;
  EXPECT_EQ(Registry::SetRegistryTMBUICC(), ERROR_SUCCESS);
  EXPECT_EQ(Registry::SetRegistryTMBUICC(), ERROR_SUCCESS);
  EXPECT_EQ(Registry::SetRegistryVWZUICC(), ERROR_SUCCESS);
  EXPECT_TRUE(keyExists(std::wstring(regkey::kEuiccDiscoveryServers) + L"\\" + regkey::kTMobileDiscoveryHost));
  EXPECT_TRUE(keyExists(std::wstring(regkey::kEuiccDiscoveryServers) + L"\\" + regkey::kVerizonDiscoveryHost));
  EXPECT_EQ(capture.lines(),
            (Lines{"Registry::SetRegistryTMBUICC : Create the T-Mobile registry key path success.\n",
                   "Registry::SetRegistryTMBUICC : The T-Mobile registry key path already exists, no need create.\n",
                   "Registry::SetRegistryVWZUICC : Create the VZW registry key path success.\n"}));
}

TEST(PackageFlags, WritesFollowTheirKeyRules) {
  TempMachineRoot root;
  // "Config_Inst" and "NewFwPackage_Ext" never create their driver's key; "NewFwPackage" does.
  EXPECT_EQ(Registry::setConfig_Inst(1), ERROR_FILE_NOT_FOUND);
  // Fails now, but succeeds below once setNewFwPackage has created the shared key.
  EXPECT_EQ(Registry::setNewFwPackage_Ext(0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Registry::setNewFwPackage(2), ERROR_SUCCESS);
  EXPECT_EQ(Registry::setNewFwPackage_Ext(0), ERROR_SUCCESS);
  // With true as the second argument the write succeeds, and the SarConfig key is there afterwards
  // holding Config_Inst.
  EXPECT_EQ(Registry::setConfig_Inst(0, true), ERROR_SUCCESS);
  EXPECT_EQ(valuesOf(regkey::kWudf), (std::map<std::wstring, Stored>{{L"NewFwPackage", 2u}, {L"NewFwPackage_Ext", 0u}}));
  EXPECT_EQ(valuesOf(regkey::kSarConfig), (std::map<std::wstring, Stored>{{L"Config_Inst", 0u}}));
}

}  // namespace
