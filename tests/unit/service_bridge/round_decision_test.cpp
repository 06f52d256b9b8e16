// What a round decides and leaves behind, each in a fresh install with the fake library: the
// flash folder emptied before the library is asked, the package flags and fingerprints, the
// battery, the factory-mode result words, the modem's version and ISED support as the library
// sees them, the SAR decision once per MCC, multi-IMSI SIMs and the modem's reset request.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/delivery_keys.h"
#include "os/file.h"
#include "os/registry.h"
#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "service/seams/seams.h"
#include "service/worker/factory_mode_log.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "sim/vendor/vendor_model.h"
#include "tests/support/machine_root.h"
#include "tests/support/trace_capture.h"
#include "tests/support/trace_sequence.h"
#include "tests/unit/service_bridge/round_fixture.h"

namespace fs = std::filesystem;

namespace skerry::test {
namespace {

// Rounds without a modem go on with an empty record once the boot-up failure count is spent.
void letRoundsPassWithoutModem() { setRegistryDword(regkey::kService, regvalue::kBootupATFailure, 2); }

// Reduces the recorded library calls to their names, so the order of load, entry and unload can be
// compared as one list.
std::vector<std::string> names(const std::vector<LibraryCall>& calls) {
  std::vector<std::string> out;
  for (const LibraryCall& call : calls) out.push_back(call.name);
  return out;
}

// The tests close the factory-mode log before reading it here, and read it once per assertion.
std::string factoryLog() { return readTextFile(os::hostPath(std::wstring(kFactoryModeLogPath))); }

// Two rounds run without clearing the call record, so calls() returns six entries in the order
// load, IsFwUpdateCheck, unload, twice. Entries 1 and 4 are the two IsFwUpdateCheck calls.
ROUND_TEST(FlashFolderIsEmptiedBeforeTheLibraryLaysItsFiles) {
  letRoundsPassWithoutModem();
  writeTextFile(installHost("FwSwitchBin\\FlashData\\old.bin"), "left by an earlier flash");
  writeTextFile(installHost("Firmware\\FwPackage.flz"), std::string(1234, 'p'));
  // The script makes the fake answer 1 and lay flash.xml under FlashData. That file must not be
  // visible to the second round's library call.
  writeScript("IsFwUpdateCheck = 1\nlay = FwSwitchBin\\FlashData\\download_agent\\flash.xml\n");
  // A battery level of 80 is high enough for the round to go on to a flash; compare the 10 used in
  // LowBatteryKeepsTheFlashWanted.
  ScopedFake<DWORD()> battery(seams::checkBatteryLevel, [] { return DWORD{80}; });
  TraceCapture capture;
  setModes(1, -1);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 1);
  setModes(2, 4);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 1);

  const auto seen = calls();
  EXPECT_EQ(names(seen), (std::vector<std::string>{"load", "IsFwUpdateCheck", "unload", "load", "IsFwUpdateCheck",
                                                   "unload"}));
  EXPECT_EQ(seen[1].field("FlashData"), "absent");
  EXPECT_EQ(seen[1].field("FwUpdateMode"), "1");
  EXPECT_EQ(seen[1].field("SarAntUpdateMode"), "-1");
  // The second round also sees FlashData absent, although the first round's library laid flash.xml
  // there. This shows that the folder is emptied before each call, not only once.
  EXPECT_EQ(seen[4].field("FlashData"), "absent");  // the first round's files went too
  EXPECT_EQ(seen[4].field("FwUpdateMode"), "2");
  EXPECT_EQ(seen[4].field("SarAntUpdateMode"), "4");
  EXPECT_TRUE(fs::exists(installHost("FwSwitchBin\\FlashData\\download_agent\\flash.xml")));
  EXPECT_FALSE(fs::exists(installHost("FwSwitchBin\\FlashData\\old.bin")));
  // A wanted flash leaves the firmware package status at 2 and records the 1234-byte size of the
  // package file written above, together with a non-zero modification value.
  EXPECT_EQ(Registry::queryNewFwPackageStatus(0, 0, false), 2u);
  EXPECT_EQ(Registry::queryRegistryFwPackageSize(), 1234u);
  EXPECT_NE(Registry::queryRegistryFwPackageModify(), 0u);
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::queryOEMdll : ImageMatchLib resultCode true\n"));
}

// With IsFwUpdateCheck answering 0, both the firmware and the SAR package statuses become 4. The
// sizes of both package files (100 and 200 bytes) are recorded.
ROUND_TEST(NothingToFlashEndsBothRequests) {
  letRoundsPassWithoutModem();
  setRegistryDword(delivery_keys::kSarConfigDriver, regvalue::kConfigInst, 1);
  writeTextFile(installHost("Firmware\\FwPackage.flz"), std::string(100, 'f'));
  writeTextFile(installHost("Firmware\\cvwwanConfig.flz"), std::string(200, 's'));
  writeScript("IsFwUpdateCheck = 0\n");
  TraceCapture capture;
  setModes(1, 1);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);
  EXPECT_EQ(Registry::queryNewFwPackageStatus(0, 0, false), 4u);
  EXPECT_EQ(Registry::queryNewSarPackageStatus(0, 0), 4u);
  EXPECT_EQ(Registry::queryRegistryFwPackageSize(), 100u);
  EXPECT_EQ(Registry::queryRegistrySarPackageSize(), 200u);
  EXPECT_NE(Registry::queryRegistrySarPackageModify(), 0u);
  // expectTraceSequence checks these lines in this order, ending with the round's closing "--".
  expectTraceSequence(capture, {"SkerrySvcWork::queryOEMdll : nModemFeatureFlag: 0\n",
                                "SkerrySvcWork::queryOEMdll : Set PASS result in Factory_mode.log\n",
                                "SkerrySvcWork::queryOEMdll : ImageMatchLib resultCode false\n",
                                "SkerrySvcWork::queryOEMdll : --\n"});
}

// In factory mode a battery level of 10 makes the round return 2. The warning goes both to the
// trace and into the factory-mode log, which must be open for the round and closed before it is
// read.
ROUND_TEST(LowBatteryKeepsTheFlashWanted) {
  letRoundsPassWithoutModem();
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->m_bIsFactoryMode.store(true);
  ASSERT_EQ(OpenFactoryModeLog(), 0);
  writeScript("IsFwUpdateCheck = 1\n");
  ScopedFake<DWORD()> battery(seams::checkBatteryLevel, [] { return DWORD{10}; });
  TraceCapture capture;
  setModes(1, -1);
  EXPECT_EQ(worker->queryOEMdll(), 2);
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::queryOEMdll : Battery low level!!\n"));
  CloseFactoryModeLog();
  EXPECT_NE(factoryLog().find("Battery low level!! \n"), std::string::npos) << factoryLog();
  // m_bIsFactoryMode is a flag on the worker singleton, so the test sets it back once it is done.
  worker->m_bIsFactoryMode.store(false);
}

// The result word moves as follows. With m_bIsFactoryUpdate set, FLASH becomes PASS1, PASS1 stays
// PASS1, and FAIL becomes PASS2. In plain factory mode the word becomes PASS. A round that returns
// 1 leaves FLASH untouched.
ROUND_TEST(FactoryUpdateResultWords) {
  letRoundsPassWithoutModem();
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->m_bIsFactoryUpdate.store(true);
  ASSERT_EQ(OpenFactoryModeLog(), 0);
  // The fake writes the version into the caller's buffer and reports success with 1.
  ScopedFake<int(char*)> version(seams::GetWwanModemVer, [](char* out) {
    std::strcpy(out, "81600.0000.00.29.21.52");
    return 1;
  });
  writeScript("IsFwUpdateCheck = 0\n");
  SetFactoryModeLogResult(L"FLASH");
  setModes(-1, -1);
  worker->queryOEMdll();
  EXPECT_EQ(GetFactoryModeLogResult(), L"PASS1");
  worker->queryOEMdll();
  EXPECT_EQ(GetFactoryModeLogResult(), L"PASS1");
  SetFactoryModeLogResult(L"FAIL");
  worker->queryOEMdll();
  EXPECT_EQ(GetFactoryModeLogResult(), L"PASS2");
  worker->m_bIsFactoryUpdate.store(false);
  worker->m_bIsFactoryMode.store(true);
  worker->queryOEMdll();
  EXPECT_EQ(GetFactoryModeLogResult(), L"PASS");
  // A round that flashes leaves the word to the flash procedure.
  SetFactoryModeLogResult(L"FLASH");
  writeScript("IsFwUpdateCheck = 1\n");
  // A battery level of 255 passes the battery check, so this round reaches the flash.
  ScopedFake<DWORD()> battery(seams::checkBatteryLevel, [] { return DWORD{255}; });
  EXPECT_EQ(worker->queryOEMdll(), 1);
  EXPECT_EQ(GetFactoryModeLogResult(), L"FLASH");
  CloseFactoryModeLog();
  // The log records the modem version read through the fake, and an empty OP_OTA value.
  EXPECT_NE(factoryLog().find("Modem: 81600.0000.00.29.21.52 \n"), std::string::npos) << factoryLog();
  EXPECT_NE(factoryLog().find("OP_OTA:  \n"), std::string::npos) << factoryLog();
  worker->m_bIsFactoryMode.store(false);
}

// A case holds the version the modem reports, the IsQzPc answer, and the Modem and FeatureFlag
// fields the fake library must record.
struct VersionCase {
  const char* version;
  bool qz;
  const char* modem;  // as the library sees it
  const char* flag;
};

// FeatureFlag is "1" only on a QZ PC whose version CheckIfModemSupportsIsedByFW answers with 0.
// For example, 81600…23.19 gives 0 and so the flag is 1, while 23.18 gives 1 and so the flag is 0.
// The same version on a non-QZ PC gives 0.
ROUND_TEST(ModemVersionAndIsedSupportReachTheLibrary) {
  letRoundsPassWithoutModem();
  const std::string tooLong(40, '8');
  const VersionCase cases[] = {
      {"81600.0000.00.23.19", true, "81600.0000.00.23.19", "1"},
      {"81600.0000.00.23.18", true, "81600.0000.00.23.18", "0"},
      {"81600.0000.00.23.19", false, "81600.0000.00.23.19", "0"},
      {"11600.0000.00.24.0", true, "11600.0000.00.24.0", "1"},
      {"12345.0000.00.23.19", true, "12345.0000.00.23.19", "0"},
      {tooLong.c_str(), true, "", "0"},
  };
  for (const VersionCase& c : cases) {
    const std::string version = c.version;
    ScopedFake<int(char*)> modemVersion(seams::GetWwanModemVer, [version](char* out) {
      // The 40-character case fills 40 bytes and writes no terminator. The library then sees an
      // empty Modem field and the flag 0.
      std::memcpy(out, version.data(), std::min<std::size_t>(version.size(), 40));
      return 1;
    });
    // The lambda captures the current case by reference; the fake ends with this loop iteration.
    ScopedFake<bool()> qz(seams::IsQzPc, [&c] { return c.qz; });
    // The record is cleared for each case, so exactly one IsFwUpdateCheck call belongs to this
    // round.
    clearCalls();
    setModes(-1, -1);
    SkerrySvcWork::getInstance()->queryOEMdll();
    const auto seen = calls("IsFwUpdateCheck");
    ASSERT_EQ(seen.size(), 1u) << c.version;
    EXPECT_EQ(seen[0].field("Modem"), c.modem) << c.version;
    EXPECT_EQ(seen[0].field("FeatureFlag"), c.flag) << c.version;
  }
}

// The SAR queries of a modem that supports the ISED switch, each answer settable.
class SarModem {
 public:
  // The answer returned by the QueryBodySarStatus fake; tests change it between rounds.
  std::atomic<int> body{0};
  // The answer returned by the ConditionSarCheckResponse fake; false stands for the modem refusing
  // the setting.
  std::atomic<bool> response{true};
  // CheckIfModemSupportsIsedByFW answers 0 for this version, as the IsedSupport table shows.
  ScopedFake<int(char*)> version{seams::GetWwanModemVer, [](char* out) {
                                   std::strcpy(out, "81600.0000.00.23.19");
                                   return 1;
                                 }};
  // The fakes capture this, so they read the current member values on each call and end with the
  // SarModem object.
  ScopedFake<int()> bodyFake{seams::QueryBodySarStatus, [this] { return body.load(); }};
  ScopedFake<int()> taFake{seams::QueryTaSarStatusIsedSupport, [] { return 1; }};
  ScopedFake<int()> dbFake{seams::QueryDBOffsetStatus, [] { return 0; }};
  ScopedFake<bool(int*, int*, int)> responseFake{seams::ConditionSarCheckResponse,
                                                 [this](int*, int*, int) { return response.load(); }};
};

// SarSwitchCheck is called at most once per registered MCC. After the remembered MCC is cleared, a
// body status of 2 skips the call and leaves the MCC empty. A refused setting makes every round
// ask again, until an accepted answer lets the MCC be remembered.
ROUND_TEST(SarDecisionOncePerMccAndAgainAfterAnError) {
  startModem();
  SarModem sar;
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  writeScript("SarSwitchCheck = 1\nSarType = 2\nDBOffset = 1\n");
  // The lambda runs one round in modes 2 and 2 and returns how many SarSwitchCheck calls that
  // round made.
  const auto round = [&] {
    clearCalls();
    setModes(2, 2);
    worker->queryOEMdll();
    return calls("SarSwitchCheck").size();
  };
  EXPECT_EQ(round(), 1u);
  // The MCC, MNC, ICCID and IMEI checked below come from the simulated modem's default state
  // started above.
  EXPECT_EQ(calls("SarSwitchCheck")[0].field("Regmcc"), "310");
  EXPECT_EQ(worker->m_szPreRegMcc.get(), "310");
  EXPECT_FALSE(worker->m_bRegMccCheckPending.load());
  const auto seen = calls("IsFwUpdateCheck");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].field("Regmcc"), "310");
  EXPECT_EQ(seen[0].field("mcc"), "310");
  EXPECT_EQ(seen[0].field("mnc"), "410");
  EXPECT_EQ(seen[0].field("NextIccid"), "89014103211118510720");
  EXPECT_EQ(seen[0].field("IMEINum"), "356938035643809");
  EXPECT_EQ(round(), 0u);  // the same MCC

  // A main-loop restart forgets the MCC; a failing SAR query keeps it forgotten.
  worker->m_szPreRegMcc.clear();
  sar.body = 2;
  EXPECT_EQ(round(), 0u);
  EXPECT_EQ(worker->m_szPreRegMcc.get(), "");
  sar.body = 0;
  sar.response = false;  // the modem refuses the setting
  EXPECT_EQ(round(), 1u);
  EXPECT_EQ(round(), 1u);
  sar.response = true;
  EXPECT_EQ(round(), 1u);
  EXPECT_EQ(round(), 0u);

  // The library keeping the modem's values is a decision too.
  worker->m_szPreRegMcc.clear();
  writeScript("SarSwitchCheck = 0\n");
  // A script answer of 0 is still a decision: the MCC is remembered and the next round makes no
  // call.
  EXPECT_EQ(round(), 1u);
  EXPECT_EQ(round(), 0u);
}

// The modem is searching for a network and asks for a CXP reset. The first round with this SIM
// returns 1 and leaves Regmcc empty. The second round, back on the remembered MCC and MNC, returns
// 0 and does no reset.
ROUND_TEST(MultiImsiSimBackOnAKnownMccMncWithoutNetworkIsSkipped) {
  sim::ModemState state = sim::ModemState::defaults();
  state.registerState = mbim::RegisterState::Searching;
  startModem(state);
  sim::vendor::setCxpState(modem(), 1, false);
  std::atomic<int> resets{0};
  // The comma expression counts the reset and then reports success.
  ScopedFake<bool()> pldr(seams::TriggerPLDR, [&] { return ++resets, true; });
  ScopedFake<DWORD()> battery(seams::checkBatteryLevel, [] { return DWORD{90}; });
  ScopedFake<void(int)> notice(seams::RestModemUIShowCaller, [](int) {});
  writeScript("IsFwUpdateCheck = 1\n");
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  TraceCapture capture;
  setModes(2, 2);
  EXPECT_EQ(worker->queryOEMdll(), 1);  // first round with this SIM: remembered
  EXPECT_EQ(record().Regmcc[0], '\0');
  EXPECT_EQ(worker->queryOEMdll(), 0);  // back on 310410 without network: no flash, no reset
  EXPECT_EQ(resets.load(), 0);
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::queryOEMdll : Network is not connected and IMSI is in Multi IMSI list, skip fw update and CXP reset module.\n"));
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::queryOEMdll : Current mccmnc is 310410.\n"));

  // Another IMSI of the same SIM is decided normally, then remembered.
  model()->overrideAtAnswer("AT+CIMI", "\r\n310260123456789\r\n\r\nOK\r\n");
  EXPECT_EQ(worker->queryOEMdll(), 1);
  EXPECT_EQ(worker->queryOEMdll(), 0);

  // With the handling switched off the round is decided normally.
  os::RegistryKey key;
  ASSERT_EQ(os::RegistryKey::create(os::RegRoot::LocalMachine, regkey::kDriver, os::KEY_ALL_ACCESS, key), ERROR_SUCCESS);
  // Per the test's comment, writing "1" to kMultiImsiFeature switches the handling off, so the
  // round returns 1 again.
  ASSERT_EQ(key.setString(regvalue::kMultiImsiFeature, L"1"), ERROR_SUCCESS);
  EXPECT_EQ(worker->queryOEMdll(), 1);
}

// A CXP state of 1 with nothing to flash returns 3, resets the modem once through TriggerPLDR and
// shows notice type 0. With m_dwFlashLimitRebootCount at 1 the modem is reset without a notice. A
// CXP state of 0 resets nothing.
ROUND_TEST(CxpResetRequestResetsTheModemWhenNothingIsFlashed) {
  startModem();
  sim::vendor::setCxpState(modem(), 1, false);
  std::atomic<int> resets{0};
  std::vector<int> notices;
  ScopedFake<bool()> pldr(seams::TriggerPLDR, [&] { return ++resets, true; });
  ScopedFake<void(int)> notice(seams::RestModemUIShowCaller, [&](int type) { notices.push_back(type); });
  writeScript("IsFwUpdateCheck = 0\n");
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  TraceCapture capture;
  setModes(2, 2);
  EXPECT_EQ(worker->queryOEMdll(), 3);
  EXPECT_EQ(resets.load(), 1);
  EXPECT_EQ(notices, std::vector<int>{0});
  expectTraceSequence(capture, {"SkerrySvcWork::queryOEMdll : Get sim state: 1\n",
                                "SkerrySvcWork::queryOEMdll : uCXPState: 1\n",
                                "SkerrySvcWork::queryOEMdll : set bNeedResetMdm = true\n",
                                "SkerrySvcWork::queryOEMdll : CallUI-m_dwFlashLimitRebootCount: 0\n"});
  // While the reboot limit holds, the modem is reset without the notice.
  worker->m_dwFlashLimitRebootCount.store(1);
  EXPECT_EQ(worker->queryOEMdll(), 3);
  EXPECT_EQ(resets.load(), 2);
  EXPECT_EQ(notices.size(), 1u);
  worker->m_dwFlashLimitRebootCount.store(0);
  // Nothing asked for, nothing reset.
  sim::vendor::setCxpState(modem(), 0, false);
  EXPECT_EQ(worker->queryOEMdll(), 0);
  EXPECT_EQ(resets.load(), 2);
}

// The pending eSIM check runs once, with a non-null export from the library. It clears the pending
// flag and resets the modem, so the round returns 3. The next round returns 0 and does not call
// the check again.
ROUND_TEST(PendingEsimRestrictionRunsWithTheLibrarysExport) {
  letRoundsPassWithoutModem();
  std::vector<bool> exportGiven;
  ScopedFake<bool(EsimDisableCheckFn)> esim(seams::checkEsimRestriction, [&](EsimDisableCheckFn fn) {
    exportGiven.push_back(fn != nullptr);
    return true;
  });
  std::atomic<int> resets{0};
  ScopedFake<bool()> pldr(seams::TriggerPLDR, [&] { return ++resets, true; });
  ScopedFake<void(int)> notice(seams::RestModemUIShowCaller, [](int) {});
  g_bEsimRestrictionCheckPending.store(true);
  setModes(-1, -1);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 3);
  EXPECT_FALSE(g_bEsimRestrictionCheckPending.load());
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);  // not pending any more
  EXPECT_EQ(exportGiven, std::vector<bool>{true});
  EXPECT_EQ(resets.load(), 1);
}

// Across two rounds, profile deletion runs once, while customization and the HPUE correction run
// in each round. The HPUE correction needs the registry value of 1 and g_bHpueCorrectionNeeded.
// Customization needs CustomizationTable.xml to exist.
ROUND_TEST(SideChecksRunAroundTheLibrary) {
  letRoundsPassWithoutModem();
  setRegistryDword(regkey::kDriver, regvalue::kHpueCorrection, 1);
  writeTextFile(installHost("FwSwitchBin\\SarAntData\\CustomizationTable.xml"), "<Customization/>");
  std::atomic<int> deletions{0}, customizations{0}, corrections{0};
  ScopedFake<bool(const char*)> need(seams::CheckDeleteProfileisNeed, [](const char*) { return true; });
  ScopedFake<bool()> remove(seams::DoDeleteProfile, [&] { return ++deletions, true; });
  ScopedFake<void()> customize(seams::CustomizationSetting, [&] { ++customizations; });
  ScopedFake<int()> hpue(seams::PerformHPUECorrection, [&] { return ++corrections, 1; });
  ScopedFake<bool()> pcieList(seams::CheckSKUIDIsInPCIeOnlyList, [] { return true; });
  g_bHpueCorrectionNeeded.store(true);
  TraceCapture capture;
  setModes(-1, -1);
  SkerrySvcWork::getInstance()->queryOEMdll();
  SkerrySvcWork::getInstance()->queryOEMdll();
  EXPECT_EQ(deletions.load(), 1);  // once per service run
  EXPECT_EQ(customizations.load(), 2);
  EXPECT_EQ(corrections.load(), 2);
  EXPECT_TRUE(g_bHpuePrepared.load());
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::queryOEMdll : Delete the eSIM test profile successful! \n"));
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::queryOEMdll : SKU ID is in PCIe Only list, need check if module is PCIe Only mode.\n"));
  // Without the table there is nothing to customize.
  fs::remove(installHost("FwSwitchBin\\SarAntData\\CustomizationTable.xml"));
  // After the table has been removed, this round leaves the customization count at 2 and traces
  // that customization is not needed.
  SkerrySvcWork::getInstance()->queryOEMdll();
  EXPECT_EQ(customizations.load(), 2);
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::queryOEMdll : Not found the CustomizationTable.xml, no need do customization\n"));
}

}  // namespace
}  // namespace skerry::test
