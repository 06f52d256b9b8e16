// The main thread with the real round, one row per start-up rule and trigger: what sets it
// off, the modes the library was asked with, the package flags and fingerprints left in the
// registry, whether the flash procedure ran (and what the registry held when it did), and the
// documented trace lines in their order. Each row runs in a fresh install of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/condition_trigger.h"
#include "common/text_conversion.h"
#include "os/file.h"
#include "service/registry/registry_keys.h"
#include "tests/support/trace_sequence.h"
#include "tests/unit/service_loop/loop_fixture.h"

namespace skerry::test {
namespace {

using Modes = std::vector<std::pair<int, int>>;

constexpr char kTriggerLine[] = "SkerrySvcWork::waitFwUpdateConditionCheck : ============ EventTrigger (%d): %s ============\n";
constexpr char kFlashHere[] = "SkerrySvcWork::implementMainThread : Handle Modem flash here...\n";
constexpr char kResultTrue[] = "SkerrySvcWork::queryOEMdll : ImageMatchLib resultCode true\n";
constexpr char kResultFalse[] = "SkerrySvcWork::queryOEMdll : ImageMatchLib resultCode false\n";
constexpr char kBiosSarOff[] = "SkerrySvcWork::implementMainThread : Set BiosSarUpdate to 0\n";

std::string triggerLine(int trigger, const char* name) {
  char line[256];
  std::snprintf(line, sizeof line, kTriggerLine, trigger, name);
  return line;
}

struct LoopRow {
  std::string name;
  bool modem = true;                           // the simulated modem is up at the start
  std::function<void(LoopInInstall&)> arrange;  // before the main thread starts
  std::function<void(LoopInInstall&)> trigger;  // once it waits; none for the boot round alone
  Modes modes;                                 // what the library was asked, in order
  DWORD fwFlag = 0, fwExtFlag = 0, sarFlag = 0;  // every flag starts at 0
  int lastBiosSar = 0;                            // BiosSarUpdate of the last question
  bool extFoldedBeforeAsking = false;             // the first question found "_Ext" at 0
  bool fwFingerprint = false, sarFingerprint = false;
  std::vector<FlashSeen> flashes;  // the registry at each call of the flash procedure
  std::vector<std::string> traces;
  std::vector<std::string> notTraced;
};

void PrintTo(const LoopRow& row, std::ostream* os) { *os << row.name; }

LoopRow named(const char* name) {
  LoopRow row;
  row.name = name;
  return row;
}

// What the flash procedure finds after a round that asked for one package's update: that
// package's flag moved to 2 and its fingerprint, both already written; the other flag at 0.
// Times compare as present and non-zero (1).
FlashSeen flashAfterUpdate(bool firmware) {
  FlashSeen seen;
  seen.fwFlag = firmware ? 2 : 0;
  seen.sarFlag = firmware ? 0 : 2;
  (firmware ? seen.fwSize : seen.sarSize) = static_cast<DWORD>(firmware ? kFwPackageBytes : kSarPackageBytes);
  (firmware ? seen.fwModify : seen.sarModify) = 1;
  return seen;
}

void setFw(DWORD v) { setRegistryDword(regkey::kWudf, regvalue::kNewFwPackage, v); }
void setFwExt(DWORD v) { setRegistryDword(regkey::kWudf, regvalue::kNewFwPackageExt, v); }
void setSar(DWORD v) { setRegistryDword(regkey::kSarConfig, regvalue::kConfigInst, v); }

std::vector<LoopRow> loopRows() {
  std::vector<LoopRow> rows;

  LoopRow boot = named("BootRoundWithNewFwPackage");
  boot.arrange = [](LoopInInstall& t) {
    setFw(1);
    t.layFwPackage();
    t.scriptLibrary(true);
    // Left by an earlier flash: emptied before the library is asked.
    writeTextFile(t.installHost("FwSwitchBin\\FlashData\\left_over.bin"), "old");
  };
  boot.modes = {{1, 2}};
  boot.fwFlag = 2;
  boot.fwFingerprint = true;
  boot.flashes = {flashAfterUpdate(true)};
  // A start-up round that finds "flash now" goes straight to the flash, without the line of a
  // decision after a trigger.
  boot.notTraced = {kFlashHere};
  boot.traces = {"SkerrySvcWork::CheckUpdateRegistryValue :  Get dwNewFwPackage: 1, Set FwUpdateMode::FwUpdate\n",
                 kResultTrue, kBiosSarOff, kMainThreadWaiting};
  rows.push_back(boot);

  LoopRow ext = named("BootRoundWithNewFwPackageExt");
  ext.arrange = [](LoopInInstall& t) {
    setFw(0);
    setFwExt(1);
    t.layFwPackage();
  };
  ext.modes = {{1, 2}, {2, 2}};
  ext.extFoldedBeforeAsking = true;
  ext.fwFlag = 4;
  ext.fwExtFlag = 0;
  ext.fwFingerprint = true;
  ext.traces = {"SkerrySvcWork::CheckUpdateRegistryValue : NewFwPackageExt is 1, set to 0\n",
                "SkerrySvcWork::CheckUpdateRegistryValue :  Get dwNewFwPackage: 1, Set FwUpdateMode::FwUpdate\n",
                kResultFalse, kMainThreadWaiting};
  rows.push_back(ext);

  LoopRow config = named("BootRoundWithConfigInst");
  config.arrange = [](LoopInInstall& t) {
    setSar(1);
    t.laySarPackage();
    t.scriptLibrary(true);
  };
  config.modes = {{2, 1}};
  config.sarFlag = 2;
  config.sarFingerprint = true;
  config.flashes = {flashAfterUpdate(false)};
  config.traces = {"SkerrySvcWork::CheckUpdateRegistryValue :  Get dwNewSarPackage: 1, Set SarAntUpdateMode::SarAntUpdate\n",
                   kResultTrue, kBiosSarOff, kMainThreadWaiting};
  rows.push_back(config);

  // The firmware driver's flag, seen by the package watcher.
  LoopRow fwUpgrade = named("FwUpgradeWhileWaiting");
  fwUpgrade.trigger = [](LoopInInstall& t) {
    t.layFwPackage();
    t.scriptLibrary(true);
    setFw(1);
  };
  fwUpgrade.modes = {{2, 2}, {1, 2}};
  fwUpgrade.fwFlag = 2;
  fwUpgrade.fwFingerprint = true;
  fwUpgrade.flashes = {flashAfterUpdate(true)};
  fwUpgrade.traces = {triggerLine(1, "FW_UPGRADE_EVENT_TRIGGER"), "SkerrySvcWork::implementMainThread : FwUpdateMode: 1\n",
                      "SkerrySvcWork::implementMainThread : SarAntUpdateMode: 2\n", kResultTrue, kFlashHere, kBiosSarOff,
                      kMainThreadWaiting};
  rows.push_back(fwUpgrade);

  LoopRow sarUpgrade = named("SarUpgradeWhileWaiting");
  sarUpgrade.trigger = [](LoopInInstall& t) {
    t.laySarPackage();
    setSar(1);
  };
  sarUpgrade.modes = {{2, 2}, {2, 1}};
  sarUpgrade.sarFlag = 4;
  sarUpgrade.sarFingerprint = true;
  sarUpgrade.traces = {triggerLine(2, "SAR_UPGRADE_EVENT_TRIGGER"),
                       "SkerrySvcWork::implementMainThread : SarAntUpdateMode: 1\n", kResultFalse, kMainThreadWaiting};
  rows.push_back(sarUpgrade);

  // The SIM taken out of the simulated modem: its ready-state indication reaches the sink.
  LoopRow simRemove = named("SimRemoveAsksForASwitch");
  simRemove.trigger = [](LoopInInstall& t) { ASSERT_TRUE(t.modem().setSimInserted(false)); };
  simRemove.modes = {{2, 2}, {2, 2}};
  simRemove.traces = {triggerLine(5, "SIM_REMOVE_EVENT_TRIGGER"), "SkerrySvcWork::implementMainThread : FwUpdateMode: 2\n",
                      "SkerrySvcWork::implementMainThread : SarAntUpdateMode: 2\n", kResultFalse, kMainThreadWaiting};
  rows.push_back(simRemove);

  LoopRow battery = named("BatteryPluginAfterALowBatteryRefusal");
  battery.arrange = [](LoopInInstall& t) {
    setFw(1);
    t.layFwPackage();
    t.scriptLibrary(true);
    t.batteryLevel = 10;
  };
  battery.trigger = [](LoopInInstall& t) {
    EXPECT_EQ(readFlag(regkey::kWudf, regvalue::kNewFwPackage), 6u);  // wanted later
    EXPECT_TRUE(t.flashes().empty());
    t.batteryLevel = 255;
    t.worker->SetConditionEvent(BATTERY_PLUGIN_EVENT_TRIGGER);
  };
  battery.modes = {{1, 2}, {1, 2}};
  battery.fwFlag = 2;
  battery.fwFingerprint = true;
  battery.flashes = {flashAfterUpdate(true)};
  battery.traces = {"SkerrySvcWork::BatteryLevelCheck : Battery low level, skip this flash action...\n",
                    "SkerrySvcWork::queryOEMdll : Battery low level!!\n", kMainThreadWaiting,
                    triggerLine(9, "BATTERY_PLUGIN_EVENT_TRIGGER"), kResultTrue, kFlashHere, kMainThreadWaiting};
  rows.push_back(battery);

  LoopRow binReady = named("BinReadyAsksForTheBiosSarTableOnly");
  binReady.trigger = [](LoopInInstall& t) { t.worker->SetConditionEvent(BIN_READY_TRIGGER); };
  binReady.modes = {{2, 2}, {-1, -1}};
  binReady.lastBiosSar = 1;
  binReady.traces = {triggerLine(17, "BIN_READY_TRIGGER"),
                     "SkerrySvcWork::waitFwUpdateConditionCheck : Trigger BiosSar event,Set BiosSarUpdate to 1 \n",
                     "SkerrySvcWork::implementMainThread : FwUpdateMode: -1\n",
                     "SkerrySvcWork::implementMainThread : BIosSarUpdateMode: 1\n", kResultFalse, kMainThreadWaiting};
  rows.push_back(binReady);

  LoopRow cxp = named("CxpResetRequestAsksForNoImage");
  cxp.trigger = [](LoopInInstall& t) { t.worker->SetConditionEvent(CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER); };
  cxp.modes = {{2, 2}, {-1, -1}};
  cxp.traces = {triggerLine(14, "CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER"),
                "SkerrySvcWork::implementMainThread : FwUpdateMode: -1\n",
                "SkerrySvcWork::implementMainThread : BIosSarUpdateMode: 0\n", kResultFalse, kMainThreadWaiting};
  rows.push_back(cxp);

  LoopRow rollback = named("FailedFlashIsRolledBackWithoutATrigger");
  rollback.arrange = [](LoopInInstall& t) {
    setFw(1);
    setRegistryDword(regkey::kService, regvalue::kRollbackFeatureEnable, 1);
    setRegistryDword(regkey::kService, regvalue::kRollbackTimes, 0);
    t.layFwPackage();
    t.scriptLibrary(true);
    t.flashResult = 8;
  };
  rollback.modes = {{1, 2}, {4, 4}};
  rollback.fwFlag = 2;
  rollback.fwFingerprint = true;
  rollback.flashes = {flashAfterUpdate(true), flashAfterUpdate(true)};
  rollback.traces = {kResultTrue, "SkerrySvcWork::needRollbackCheck : set FwRollback, set SarAntRollback\n",
                     "SkerrySvcWork::implementMainThread : FwUpdateMode: 4\n",
                     "SkerrySvcWork::implementMainThread : SarAntUpdateMode: 4\n", kResultTrue, kFlashHere,
                     kMainThreadWaiting};
  rows.push_back(rollback);

  LoopRow nothing = named("LibraryFindsNothingToFlash");
  nothing.arrange = [](LoopInInstall& t) {
    setFw(1);
    t.layFwPackage();
  };
  nothing.modes = {{1, 2}, {2, 2}};
  nothing.fwFlag = 4;
  nothing.fwFingerprint = true;
  nothing.traces = {kResultFalse, kResultFalse, kMainThreadWaiting};
  nothing.notTraced = {kFlashHere, kBiosSarOff};
  rows.push_back(nothing);

  // No modem: the prepared flash data of an earlier flash asks for a recovery.
  LoopRow interrupted = named("InterruptedFlashWithoutInterfaceRecovers");
  interrupted.modem = false;
  interrupted.arrange = [](LoopInInstall& t) {
    writeTextFile(t.installHost("FwSwitchBin\\FlashData\\download_agent\\flash.xml"), "<flash/>");
  };
  interrupted.modes = {{3, 3}};
  interrupted.traces = {
      "SkerrySvcWork::WaitMbimStatusAtServiceStart : FlashData Flash xml file exists, reduce the wait MBIM arrival timeout.\n",
      "SkerrySvcWork::WaitMbimStatusAtServiceStart : Waiting MBIM arrival in 20000(ms)...bBootup: 1\n",
      "SkerrySvcWork::RecoverFlashConditionCheck : MBIM interface NOT exist, do FW recovery.\n", kResultFalse,
      kMainThreadWaiting};
  rows.push_back(interrupted);

  return rows;
}

std::string rowName(const testing::TestParamInfo<LoopRow>& info) { return info.param.name; }

// Parent: the row in a fresh install.
class LoopRows : public testing::TestWithParam<LoopRow> {};

TEST_P(LoopRows, Decide) { runInFreshInstall("Rows/LoopRowInInstall.Decide/" + GetParam().name); }

INSTANTIATE_TEST_SUITE_P(Rows, LoopRows, testing::ValuesIn(loopRows()), rowName);

class LoopRowInInstall : public LoopInInstall, public testing::WithParamInterface<LoopRow> {};

void expectFlag(const wchar_t* key, const wchar_t* name, DWORD expected) {
  EXPECT_EQ(readFlag(key, name), expected) << text::wideToUtf8(name);
}

void expectFingerprint(const wchar_t* size, const wchar_t* modify, bool kept, std::size_t bytes) {
  EXPECT_EQ(readFlag(regkey::kService, size), kept ? static_cast<DWORD>(bytes) : kMissing);
  const DWORD time = readFlag(regkey::kService, modify);
  if (kept) {
    EXPECT_TRUE(time != kMissing && time != 0) << text::wideToUtf8(modify);
  } else {
    EXPECT_EQ(time, kMissing) << text::wideToUtf8(modify);
  }
}

// Modify times compare as "present and non-zero" (1 in a row) or "missing".
void expectFlashesSaw(const std::vector<FlashSeen>& seen, const std::vector<FlashSeen>& expected) {
  ASSERT_EQ(seen.size(), expected.size()) << "calls of the flash procedure";
  const auto time = [](DWORD value) { return value == kMissing ? kMissing : DWORD{value != 0}; };
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].fwFlag, expected[i].fwFlag) << "flash " << i;
    EXPECT_EQ(seen[i].sarFlag, expected[i].sarFlag) << "flash " << i;
    EXPECT_EQ(seen[i].fwSize, expected[i].fwSize) << "flash " << i;
    EXPECT_EQ(time(seen[i].fwModify), expected[i].fwModify) << "flash " << i;
    EXPECT_EQ(seen[i].sarSize, expected[i].sarSize) << "flash " << i;
    EXPECT_EQ(time(seen[i].sarModify), expected[i].sarModify) << "flash " << i;
  }
}

TEST_P(LoopRowInInstall, Decide) {
  const LoopRow& row = GetParam();
  if (row.modem) startModem();
  if (row.arrange) row.arrange(*this);
  startMainThread();
  waitForWait(1);
  if (row.trigger) {
    row.trigger(*this);
    waitForWait(2);
  }
  ASSERT_TRUE(stopMainThread());

  EXPECT_EQ(libraryModes(), row.modes);
  for (const LibraryCall& call : calls("IsFwUpdateCheck")) {
    // The flash folder is emptied before each question; "_Ext" was folded before it.
    EXPECT_EQ(call.field("FlashData"), "absent");
    EXPECT_NE(call.field("NewFwPackage_Ext"), "1");
  }
  const auto asked = calls("IsFwUpdateCheck");
  if (row.extFoldedBeforeAsking) {
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().field("NewFwPackage_Ext"), "0");
  }
  if (!asked.empty()) {
    EXPECT_EQ(asked.back().field("BiosSarUpdate"), std::to_string(row.lastBiosSar));
  }
  expectFlag(regkey::kWudf, regvalue::kNewFwPackage, row.fwFlag);
  expectFlag(regkey::kWudf, regvalue::kNewFwPackageExt, row.fwExtFlag);
  expectFlag(regkey::kSarConfig, regvalue::kConfigInst, row.sarFlag);
  expectFingerprint(regvalue::kFwPackageSize, regvalue::kFwPackageModify, row.fwFingerprint, kFwPackageBytes);
  expectFingerprint(regvalue::kSarPackageSize, regvalue::kSarPackageModify, row.sarFingerprint, kSarPackageBytes);
  expectFlashesSaw(flashes(), row.flashes);
  expectTraceSequence(capture, row.traces);
  for (const std::string& line : row.notTraced) EXPECT_FALSE(containsLine(capture.lines(), line)) << line;
}

INSTANTIATE_TEST_SUITE_P(Rows, LoopRowInInstall, testing::ValuesIn(loopRows()), rowName);

}  // namespace
}  // namespace skerry::test
