// CheckServiceRegistry: first start, update, the same version (with and without the
// WaitMBIMTimeout that forces a rebuild), and the NVM synchronisation state.
#include <gtest/gtest.h>

#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "tests/support/machine_root.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_registry/registry_fixture.h"
#include "tests/unit/service_registry/registry_trace_lines.h"

namespace {

using namespace skerry::test;
using Values = std::map<std::wstring, Stored>;

const std::wstring kVersion = L"1.2.3.4";

// What steps 4 to 7 trace when the counters must be created and no time-out is provisioned.
Lines createdDefaultsLines() {
  // For each counter the expected trace is a missing-value read, the creator's "NOT exist, create
  // it" line, then a write whose last flag is false. createRegistryBootUpFail appears twice
  // because it traces both BootupFailure and MaxBootupFailure. The order must match the order in
  // which CheckServiceRegistry runs its creators.
  Lines lines;
  for (const auto& [creator, name, value] :
       std::vector<std::tuple<std::string, std::string, int>>{
           {"createRegistryBootUpFail", "BootupFailure", 0},
           {"createRegistryBootUpFail", "MaxBootupFailure", 2},
           {"createRegistryBootUpATFail", "BootupATFailure", 0},
           {"createRegistryFlashStatus", "FlashStatus", 0},
           {"createRegistryRollbackTimes", "RollbackTimes", 0},
           {"createRegistryRollbackTimes", "MaxRollbackTimes", 1}}) {
    lines += dwordValueMissing();
    lines.push_back("Registry::" + creator + " : Registry name: >> " + name + " << NOT exist, create it\n");
    lines += dwordWritten(name, value, false);
  }
  // A missing NvmCheckStatus is written as 2 with the flag true. RollbackTimes is then written as
  // 0 a second time, right after its creator has already written it.
  lines += dwordValueMissing();
  lines += accessorMissing("queryRegistryNvmCheck", "NvmCheckStatus");
  lines += dwordWritten("NvmCheckStatus", 2, true);
  lines += dwordWritten("RollbackTimes", 0, true);
  // The three flash time-outs are only read here, never written. When they are missing the
  // accessor reports the defaults 25000, 90000 and 50000, and FirstStartOnACleanMachine finds
  // those values in the globals.
  for (const auto& [name, value] : std::vector<std::pair<std::string, int>>{
           {"ScanFlashPortTimeout", 25000}, {"FlashProcessTimeout", 90000}, {"WaitMBIMTimeout", 50000}}) {
    lines += dwordValueMissing();
    lines += accessorDefault("queryRegistryFlashTimeout", name, value);
  }
  return lines;
}

// These are the values the counters hold after they are created from nothing. NvmCheckStatus is 2,
// matching the write traced above.
Values defaultCounters() {
  return {{L"BootupFailure", 0u},   {L"MaxBootupFailure", 2u}, {L"BootupATFailure", 0u},
          {L"FlashStatus", 0u},     {L"RollbackTimes", 0u},    {L"MaxRollbackTimes", 1u},
          {L"NvmCheckStatus", 2u}};
}

// Takes values by copy and lays more over it; for a name in both maps, the entry from more wins.
Values merged(Values values, const Values& more) {
  for (const auto& [name, value] : more) values[name] = value;
  return values;
}

// 1 is none of the defaults or provisioned time-outs, so each timeout assertion can only pass if
// the call under test wrote that global.
void resetTimeoutGlobals() {
  g_dwScanFlashPortTimeout = 1;
  g_dwFlashProcessTimeout = 1;
  g_dwWaitMBIMTimeout = 1;
}

// TempMachineRoot starts from an empty registry. Every read therefore misses the key itself, not
// just the value, and the key is removed and rebuilt from defaults.
TEST(CheckServiceRegistry, FirstStartOnACleanMachine) {
  TempMachineRoot root;
  resetTimeoutGlobals();
  TraceCapture capture;
  Registry::CheckServiceRegistry(kVersion);

  // The ServiceVersion string read fails at opening the key, which is the first thing traced.
  Lines expected{"Registry::queryRegistry : RegOpenKeyEx \"ServiceVersion\" failed.\n"};
  for (const char* name : {"FwPackageSize", "FwPackageModify", "SarPackageSize", "SarPackageModify"}) {
    expected += dwordKeyMissing();
    expected += accessorMissing(std::string("queryRegistry") + name, name);
  }
  expected += dwordKeyMissing();
  expected += accessorMissing("queryRegistryRATConfiguration", "RATConfiguration");
  expected += dwordKeyMissing();
  expected += accessorMissing("queryRegistryConfigModemBlacklist", "ModemBlacklist");
  // The removal is traced even though there is nothing to remove.
  expected.push_back("Registry::CheckServiceRegistry : Remove all old service registry.\n");
  expected.push_back("Registry::SetRegistry : registry: \"" + kServiceKeyText + "\" NOT exist, create it.\n");
  expected.push_back("Registry::SetRegistry: set registry(REG_SZ) value 1.2.3.4\n");
  // A missing RATConfiguration or ModemBlacklist is rebuilt as 255, and each missing package
  // fingerprint is rebuilt as 0.
  expected += dwordWritten("RATConfiguration", 255, true);
  expected += dwordWritten("ModemBlacklist", 255, true);
  for (const char* name : {"FwPackageSize", "FwPackageModify", "SarPackageSize", "SarPackageModify"})
    expected += dwordWritten(name, 0, true);
  expected += createdDefaultsLines();
  EXPECT_EQ(capture.lines(), expected);

  // No time-out value is stored in the key: the defaults exist only in the globals.
  EXPECT_EQ(valuesOf(regkey::kService),
            merged(defaultCounters(), {{L"ServiceVersion", kVersion},
                                       {L"RATConfiguration", 255u},
                                       {L"ModemBlacklist", 255u},
                                       {L"FwPackageSize", 0u},
                                       {L"FwPackageModify", 0u},
                                       {L"SarPackageSize", 0u},
                                       {L"SarPackageModify", 0u}}));
  EXPECT_EQ(g_dwScanFlashPortTimeout.load(), 25000u);
  EXPECT_EQ(g_dwFlashProcessTimeout.load(), 90000u);
  EXPECT_EQ(g_dwWaitMBIMTimeout.load(), 50000u);
}

// An older service's key: what every rebuild must keep, and what it must drop.
void provisionOldKey(const std::wstring& version, DWORD waitMbimTimeout) {
  // Whether ServiceVersion matches kVersion decides between the update path and the same-version
  // path.
  putString(regkey::kService, L"ServiceVersion", version);
  putDword(regkey::kService, L"FwPackageSize", 1234);
  putDword(regkey::kService, L"FwPackageModify", 5678);
  putDword(regkey::kService, L"SarPackageSize", 11);
  putDword(regkey::kService, L"SarPackageModify", 22);
  // 0x107 has bits above the low byte set; a rebuild keeps only the low byte, 7, while a kept key
  // leaves 0x107 untouched.
  putDword(regkey::kService, L"RATConfiguration", 0x107);
  putDword(regkey::kService, L"ModemBlacklist", 3);
  putDword(regkey::kService, L"BootupFailure", 5);
  putDword(regkey::kService, L"MaxBootupFailure", 9);
  putDword(regkey::kService, L"FlashStatus", 6);
  putDword(regkey::kService, L"RollbackTimes", 1);
  putDword(regkey::kService, L"NvmCheckStatus", 1);
  // TraceLevel, the counters and WaitMBIMTimeout are absent from kKeptByRebuild, so a rebuild
  // drops them and recreates the counters from defaults.
  putDword(regkey::kService, L"TraceLevel", 0);
  putDword(regkey::kService, L"WaitMBIMTimeout", waitMbimTimeout);
  // The test checks whether this subkey still exists, which shows whether the whole key was
  // deleted or only added to.
  makeKey(std::wstring(regkey::kService) + L"\\Leftover");
}

// These values survive a rebuild. RATConfiguration is reduced from 0x107 to 7.
const Values kKeptByRebuild = {{L"ServiceVersion", kVersion}, {L"FwPackageSize", 1234u},
                               {L"FwPackageModify", 5678u},   {L"SarPackageSize", 11u},
                               {L"SarPackageModify", 22u},    {L"RATConfiguration", 7u},
                               {L"ModemBlacklist", 3u}};

TEST(CheckServiceRegistry, UpdateKeepsFingerprintsAndRequestsOnly) {
  TempMachineRoot root;
  provisionOldKey(L"1.0.0.0", 70000);
  resetTimeoutGlobals();
  TraceCapture capture;
  Registry::CheckServiceRegistry(kVersion);

  const std::string key = kServiceKeyText;
  Lines expected;
  expected += dwordRead(key, "FwPackageSize", 1234);
  expected += accessorRead("queryRegistryFwPackageSize", "FwPackageSize", 1234);
  expected += dwordRead(key, "FwPackageModify", 5678);
  expected += accessorRead("queryRegistryFwPackageModify", "FwPackageModify", 5678);
  expected += dwordRead(key, "SarPackageSize", 11);
  expected += accessorRead("queryRegistrySarPackageSize", "SarPackageSize", 11);
  expected += dwordRead(key, "SarPackageModify", 22);
  expected += accessorRead("queryRegistrySarPackageModify", "SarPackageModify", 22);
  expected += dwordRead(key, "RATConfiguration", 0x107);
  expected += accessorRead("queryRegistryRATConfiguration", "RATConfiguration", 0x107);
  expected += dwordRead(key, "ModemBlacklist", 3);
  expected += accessorRead("queryRegistryConfigModemBlacklist", "ModemBlacklist", 3);
  expected.push_back("Registry::CheckServiceRegistry : Remove all old service registry.\n");
  expected.push_back("Registry::SetRegistry : registry: \"" + key + "\" NOT exist, create it.\n");
  expected.push_back("Registry::SetRegistry: set registry(REG_SZ) value 1.2.3.4\n");
  expected += dwordWritten("RATConfiguration", 7, true);  // the low byte
  expected += dwordWritten("ModemBlacklist", 3, true);
  expected += dwordWritten("FwPackageSize", 1234, true);
  expected += dwordWritten("FwPackageModify", 5678, true);
  expected += dwordWritten("SarPackageSize", 11, true);
  expected += dwordWritten("SarPackageModify", 22, true);
  // After the rebuild the counters are recreated exactly as on a clean machine, so the old
  // BootupFailure of 5 and MaxBootupFailure of 9 are lost.
  expected += createdDefaultsLines();
  EXPECT_EQ(capture.lines(), expected);

  EXPECT_EQ(valuesOf(regkey::kService), merged(defaultCounters(), kKeptByRebuild));
  EXPECT_FALSE(keyExists(std::wstring(regkey::kService) + L"\\Leftover"));
  // The provisioned 70000 went with the old key, so the default 50000 is loaded.
  EXPECT_EQ(g_dwWaitMBIMTimeout.load(), 50000u);
}

// The version matches, but a stored WaitMBIMTimeout of 120000 still sends the key through the same
// rebuild an update gets.
TEST(CheckServiceRegistry, SameVersionWithWaitMbimTimeout120000IsRebuilt) {
  TempMachineRoot root;
  provisionOldKey(kVersion, 120000);
  resetTimeoutGlobals();
  TraceCapture capture;
  Registry::CheckServiceRegistry(kVersion);

  const Lines lines = capture.lines();
  // Guards the two indexed checks below.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Registry::CheckServiceRegistry : Same registry version. Check Wait MBIM timeout after flash finish value.\n");
  // dwordRead returns Lines; [0] is its single read line.
  EXPECT_EQ(lines[1], dwordRead(kServiceKeyText, "WaitMBIMTimeout", 120000)[0]);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Registry::CheckServiceRegistry : Remove all old service registry.\n"),
            lines.end());
  EXPECT_EQ(valuesOf(regkey::kService), merged(defaultCounters(), kKeptByRebuild));
  EXPECT_EQ(g_dwWaitMBIMTimeout.load(), 50000u);  // the provisioned 120000 went with the rebuild
}

// A matching version with a WaitMBIMTimeout of 70000, 119999 or none keeps the key as it is.
// 119999 is the value just below the 120000 that forces a rebuild. With no stored value, the
// global gets the default 50000.
TEST(CheckServiceRegistry, SameVersionOtherwiseKeepsTheKey) {
  struct Case {
    const char* label;
    bool provisionWait;
    DWORD waitMbimTimeout;
    DWORD expectedGlobal;
  };
  const Case cases[] = {{"70000", true, 70000, 70000}, {"missing", false, 0, 50000}, {"119999", true, 119999, 119999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    provisionOldKey(kVersion, c.waitMbimTimeout);
    // provisionOldKey always writes WaitMBIMTimeout, so the "missing" case deletes it afterwards.
    if (!c.provisionWait) {
      os::RegistryKey key;
      ASSERT_EQ(os::RegistryKey::open(kHklm, regkey::kService, os::KEY_ALL_ACCESS, key), ERROR_SUCCESS);
      ASSERT_EQ(key.deleteValue(L"WaitMBIMTimeout"), ERROR_SUCCESS);
    }
    resetTimeoutGlobals();
    TraceCapture capture;
    Registry::CheckServiceRegistry(kVersion);

    Lines expectedStart{"Registry::CheckServiceRegistry : Same registry version. Check Wait MBIM timeout after flash finish value.\n"};
    expectedStart += c.provisionWait ? dwordRead(kServiceKeyText, "WaitMBIMTimeout", static_cast<int>(c.waitMbimTimeout))
                                     : dwordValueMissing();
    // The counters that exist are read and kept; the missing ones are created.
    expectedStart += dwordRead(kServiceKeyText, "BootupFailure", 5);
    expectedStart += dwordRead(kServiceKeyText, "MaxBootupFailure", 9);
    // BootupATFailure was never provisioned, so it is the first counter that must be created.
    expectedStart += dwordValueMissing();
    expectedStart.push_back("Registry::createRegistryBootUpATFail : Registry name: >> BootupATFailure << NOT exist, create it\n");
    expectedStart += dwordWritten("BootupATFailure", 0, false);
    const Lines lines = capture.lines();
    // Only the start of the trace is compared; the rest varies with the case.
    ASSERT_GE(lines.size(), expectedStart.size());
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expectedStart.size())), expectedStart);

    // Everything provisioned is kept, including RATConfiguration at 0x107 and TraceLevel. Two
    // values change: RollbackTimes goes from 1 to 0, and MaxRollbackTimes and BootupATFailure are
    // created.
    Values expected = {{L"ServiceVersion", kVersion}, {L"FwPackageSize", 1234u},    {L"FwPackageModify", 5678u},
                       {L"SarPackageSize", 11u},      {L"SarPackageModify", 22u},   {L"RATConfiguration", 0x107u},
                       {L"ModemBlacklist", 3u},       {L"BootupFailure", 5u},       {L"MaxBootupFailure", 9u},
                       {L"BootupATFailure", 0u},      {L"FlashStatus", 6u},         {L"RollbackTimes", 0u},
                       {L"MaxRollbackTimes", 1u},     {L"NvmCheckStatus", 1u},      {L"TraceLevel", 0u}};
    // The value is expected only when it was provisioned, because the read alone never writes it.
    if (c.provisionWait) expected[L"WaitMBIMTimeout"] = c.waitMbimTimeout;
    EXPECT_EQ(valuesOf(regkey::kService), expected);
    // The subkey survives because the key was not removed.
    EXPECT_TRUE(keyExists(std::wstring(regkey::kService) + L"\\Leftover"));
    EXPECT_EQ(g_dwWaitMBIMTimeout.load(), c.expectedGlobal);
  }
}

// Only ServiceVersion is stored, so the same-version path runs. A missing value or 0xFFFFFFFF
// becomes 2, while 0, 1 and 2 are kept.
TEST(CheckServiceRegistry, NvmCheckStatusUnsetOrUnfinishedBecomesSynchronised) {
  struct Case {
    const char* label;
    bool present;
    DWORD stored;
    DWORD after;
  };
  const Case cases[] = {{"missing", false, 0, 2},       {"0xFFFFFFFF", true, 0xFFFFFFFF, 2},
                        {"0", true, 0, 0},              {"1", true, 1, 1},
                        {"2", true, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    putString(regkey::kService, L"ServiceVersion", kVersion);
    if (c.present) putDword(regkey::kService, L"NvmCheckStatus", c.stored);
    TraceCapture capture;
    Registry::CheckServiceRegistry(kVersion);
    // at() throws if the value is missing, so this also checks that NvmCheckStatus always ends up
    // stored.
    EXPECT_EQ(std::get<DWORD>(valuesOf(regkey::kService).at(L"NvmCheckStatus")), c.after);

    const Lines lines = capture.lines();
    // The write is detected by its trace line. A stored 2 matches this line's value but is not
    // rewritten, so the line must not appear in that case.
    const bool written = std::find(lines.begin(), lines.end(),
                                   "Registry::setRegistryDWORD : Set Registry \"NvmCheckStatus\" -> 2\n") != lines.end();
    // The expected value is true exactly for the missing and 0xFFFFFFFF cases.
    EXPECT_EQ(written, !c.present || c.stored == 0xFFFFFFFF);
    // When the value is present the accessor traces what it read; 0xFFFFFFFF cast to int becomes
    // -1, the same form accessorRead is given.
    if (c.present) {
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          accessorRead("queryRegistryNvmCheck", "NvmCheckStatus", static_cast<int>(c.stored))[0]),
                lines.end());
    }
  }
}

// queryRegistryFlashTimeout on its own reads the three values in a fixed order and copies each one
// into its global.
TEST(CheckServiceRegistry, FlashTimeoutsComeFromTheKey) {
  TempMachineRoot root;
  putString(regkey::kService, L"ServiceVersion", kVersion);
  putDword(regkey::kService, L"ScanFlashPortTimeout", 30000);
  putDword(regkey::kService, L"FlashProcessTimeout", 95000);
  putDword(regkey::kService, L"WaitMBIMTimeout", 60000);
  resetTimeoutGlobals();
  TraceCapture capture;
  Registry::queryRegistryFlashTimeout();
  Lines expected;
  expected += dwordRead(kServiceKeyText, "ScanFlashPortTimeout", 30000);
  expected += accessorIs("queryRegistryFlashTimeout", "ScanFlashPortTimeout", 30000);
  expected += dwordRead(kServiceKeyText, "FlashProcessTimeout", 95000);
  expected += accessorIs("queryRegistryFlashTimeout", "FlashProcessTimeout", 95000);
  expected += dwordRead(kServiceKeyText, "WaitMBIMTimeout", 60000);
  expected += accessorIs("queryRegistryFlashTimeout", "WaitMBIMTimeout", 60000);
  EXPECT_EQ(capture.lines(), expected);
  EXPECT_EQ(g_dwScanFlashPortTimeout.load(), 30000u);
  EXPECT_EQ(g_dwFlashProcessTimeout.load(), 95000u);
  EXPECT_EQ(g_dwWaitMBIMTimeout.load(), 60000u);
}

}  // namespace
