// The gates between "flash now" and the flash procedure, and the rollback after a failed flash.
#include <atomic>

#include "tests/unit/service_decision/decision_fixture.h"

namespace skerry::test {
namespace {

// One row of the battery gate: the level the fake battery reports, the expected return of
// BatteryLevelCheck, and the single notice number expected at the UI seam.
struct BatteryRow {
  DWORD level;
  int allowed;
  int notice;  // 0: none shown
};

// gtest uses this to name each parameterised case by its battery level.
void PrintTo(const BatteryRow& row, std::ostream* os) { *os << "level " << row.level; }

class BatteryGate : public DecisionTest, public testing::WithParamInterface<BatteryRow> {};

// With a warning level of 15, levels 10 and 15 are refused with notice 1, while 16, 100 and 255
// pass with no notice. Levels 101, 102 and 103 are refused with notices 2, 3 and 4.
TEST_P(BatteryGate, AgainstAWarningLevelOf15) {
  const BatteryRow row = GetParam();
  setDword(regkey::kService, regvalue::kLowBatteryWarning, 15);
  setDword(regkey::kDriver, regvalue::kLowPowerUpdate, 1);  // the PC maker allows the notices
  // Both flags start at 1, so a refusal shows up as their rewrite to 6.
  setFwFlag(1);
  setSarFlag(1);
  decision::setModes(1, 1);
  std::vector<int> notices;
  // The fakes answer the battery seam with the row's level and record each notice number the UI
  // seam is asked to show.
  ScopedFake<DWORD()> battery(seams::checkBatteryLevel, [&] { return row.level; });
  ScopedFake<void(int)> notice(seams::RestModemUIShowCaller, [&](int n) { notices.push_back(n); });
  EXPECT_EQ(worker->BatteryLevelCheck(), row.allowed);
  if (row.notice)
    EXPECT_EQ(notices, std::vector<int>{row.notice});
  else
    EXPECT_TRUE(notices.empty());
  // A refusal keeps the update wanted for a later round.
  const DWORD keptFlag = row.allowed ? 1u : 6u;
  // On a refusal the package flag and the SAR flag go from 1 to 6; when the round is allowed they
  // stay at 1.
  EXPECT_EQ(readDword(regkey::kWudf, regvalue::kNewFwPackage), keptFlag);
  EXPECT_EQ(readDword(regkey::kSarConfig, regvalue::kConfigInst), keptFlag);
  // The low-battery pending flag is set exactly when the gate refuses.
  EXPECT_EQ(g_bLowBatteryPending.load(), row.allowed == 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, BatteryGate,
                         testing::Values(BatteryRow{10, 0, 1}, BatteryRow{15, 0, 1}, BatteryRow{16, 1, 0},
                                         BatteryRow{100, 1, 0}, BatteryRow{255, 1, 0}, BatteryRow{101, 0, 2},
                                         BatteryRow{102, 0, 3}, BatteryRow{103, 0, 4}));

// Without the driver key's low-power switch, a refused level of 10 shows no notice, but the
// package flag is still rewritten from 1 to 6.
TEST_F(DecisionTest, LowBatteryNoticesNeedThePcMakersSwitch) {
  setDword(regkey::kService, regvalue::kLowBatteryWarning, 15);
  setFwFlag(1);
  decision::setModes(1, 2);
  std::vector<int> notices;
  ScopedFake<DWORD()> battery(seams::checkBatteryLevel, [] { return DWORD{10}; });
  ScopedFake<void(int)> notice(seams::RestModemUIShowCaller, [&](int n) { notices.push_back(n); });
  EXPECT_EQ(worker->BatteryLevelCheck(), 0);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(readDword(regkey::kWudf, regvalue::kNewFwPackage), 6u);
}

// Each StartSkerryingProcess here reaches the faked battery and flash seams. The level starts at
// 255, which the gate allows, and the flash answer starts at 6. `flashes` counts how often the
// flash procedure was reached, because the round's return value alone does not tell a blocked
// round from a flashed one.
class FlashGates : public DecisionTest {
 protected:
  ScopedFake<DWORD()> battery{seams::checkBatteryLevel, [this] { return level.load(); }};
  ScopedFake<DWORD()> flash{seams::HandleModemFlash, [this] {
                              ++flashes;
                              return flashResult.load();
                            }};
  std::atomic<DWORD> level{255};
  std::atomic<DWORD> flashResult{6};
  std::atomic<int> flashes{0};
};

// The trace gives a maximum of 5. Six consecutive port failures block the flash and five do not,
// yet both rounds return 1.
TEST_F(FlashGates, SixPortFailuresBlockTheFlashFiveDoNot) {
  worker->m_ContinousFailure = 6;
  TraceCapture capture;
  EXPECT_EQ(worker->StartSkerryingProcess(), 1);
  EXPECT_EQ(flashes.load(), 0);
  expectTraceSequence(capture, {"SkerrySvcWork::StartSkerryingProcess : Checking Continous Scan Flash port fail time: 6, max: 5\n",
                                "SkerrySvcWork::StartSkerryingProcess : Block flashing as m_ContinousFailure > MAX_SCAN_FLASH_PORT_TIME\n"});
  worker->m_ContinousFailure = 5;
  EXPECT_EQ(worker->StartSkerryingProcess(), 1);
  EXPECT_EQ(flashes.load(), 1);
}

// A reboot-limit count of 2 blocks the flash; the trace says any count other than 0 does.
TEST_F(FlashGates, RebootLimitBlocksTheFlash) {
  worker->m_dwFlashLimitRebootCount = 2;
  TraceCapture capture;
  EXPECT_EQ(worker->StartSkerryingProcess(), 1);
  EXPECT_EQ(flashes.load(), 0);
  expectTraceSequence(capture, {"SkerrySvcWork::StartSkerryingProcess : m_dwFlashLimitRebootCount: 2\n",
                                "SkerrySvcWork::StartSkerryingProcess : Block flashing as m_dwFlashLimitRebootCount is not 0\n"});
}

// A battery level of 5 is refused. The refused round then cleans the FlashData folder, and either
// trace line is accepted because the folder may not exist in this machine root.
TEST_F(FlashGates, ARefusedRoundEmptiesTheFlashData) {
  level = 5;
  TraceCapture capture;
  EXPECT_EQ(worker->StartSkerryingProcess(), 1);
  EXPECT_EQ(flashes.load(), 0);
  // Settling first makes sure every line of the round is in the capture before lines() is read.
  settle(capture);
  const auto lines = capture.lines();
  EXPECT_TRUE(containsLine(lines, "SkerrySvcWork::StartSkerryingProcess : Block flashing as BatteryLevelCheck is false\n"));
  EXPECT_TRUE(containsLine(lines, "CFileIo::CleanFlashDataFolder : Clean FlashData folder.\n") ||
              containsLine(lines, "CFileIo::CleanFlashDataFolder : There is no FlashData folder.\n"));
}

// With rollback enabled, a count of 0, a maximum of 1 and a flash answer of 8, the first round
// flashes, returns 0 and sets both modes to 4 with the rollback count at 1. The second round
// flashes that rollback, which also answers 8; it finds a count of 1 against a maximum of 1, so it
// does not roll back again and returns 1.
TEST_F(FlashGates, AFailedUpdateIsRolledBackOncePerRun) {
  setDword(regkey::kService, regvalue::kRollbackFeatureEnable, 1);
  setDword(regkey::kService, regvalue::kRollbackTimes, 0);
  setDword(regkey::kService, regvalue::kMaxRollbackTimes, 1);
  flashResult = 8;
  decision::setModes(1, 2);
  TraceCapture capture;
  EXPECT_EQ(worker->StartSkerryingProcess(), 0);
  EXPECT_EQ(record().FwUpdateMode, 4);
  EXPECT_EQ(record().SarAntUpdateMode, 4);
  EXPECT_EQ(readDword(regkey::kService, regvalue::kRollbackTimes), 1u);
  // The rollback flash fails as well: no second rollback in this run.
  EXPECT_EQ(worker->StartSkerryingProcess(), 1);
  // Two flashes in all: the failed update, then the rollback.
  EXPECT_EQ(flashes.load(), 2);
  expectTraceSequence(capture, {"SkerrySvcWork::needRollbackCheck : set FwRollback, set SarAntRollback\n",
                                "SkerrySvcWork::needRollbackCheck : Need to trigger Rollback event...\n",
                                "SkerrySvcWork::needRollbackCheck : RollbackTimes: 1\n",
                                "SkerrySvcWork::needRollbackCheck : RollbackTimes > MaxRollbackTimes, No need to Rollback.\n"});
}

// The pair (2, 2) is not rolled back even with the feature enabled. With the feature disabled, (1,
// 1) is not rolled back either, the count stays 0 and the record keeps FwUpdateMode 1.
TEST_F(FlashGates, ASwitchOrADisabledFeatureIsNeverRolledBack) {
  setDword(regkey::kService, regvalue::kRollbackFeatureEnable, 1);
  setDword(regkey::kService, regvalue::kRollbackTimes, 0);
  flashResult = 8;
  decision::setModes(2, 2);
  EXPECT_EQ(worker->StartSkerryingProcess(), 1);
  EXPECT_EQ(readDword(regkey::kService, regvalue::kRollbackTimes), 0u);
  setDword(regkey::kService, regvalue::kRollbackFeatureEnable, 0);
  decision::setModes(1, 1);
  EXPECT_EQ(worker->StartSkerryingProcess(), 1);
  EXPECT_EQ(readDword(regkey::kService, regvalue::kRollbackTimes), 0u);
  EXPECT_EQ(record().FwUpdateMode, 1);
}

// The recovery pair (3, 3) is refused at level 10. Each BATTERY_PLUGIN wait then returns 1 with
// (3, 3), and keeps doing so until a round at level 255 reaches the flash; after that, the plug-in
// gives (2, 2).
TEST_F(FlashGates, ARecoveryRefusedForLowBatteryIsKeptForTheCharger) {
  level = 10;
  decision::setModes(3, 3);
  EXPECT_EQ(worker->StartSkerryingProcess(), 1);
  EXPECT_EQ(flashes.load(), 0);
  // The charger comes: BATTERY_PLUGIN decides with the refused pair, not the package flags.
  worker->SetConditionEvent(BATTERY_PLUGIN_EVENT_TRIGGER);
  // fw and sar are filled in by waitFwUpdateConditionCheck.
  int fw = 0, sar = 0;
  EXPECT_EQ(worker->waitFwUpdateConditionCheck(fw, sar), 1);
  EXPECT_EQ(fw, 3);
  EXPECT_EQ(sar, 3);
  // Still kept until a round with it reaches the flash.
  worker->SetConditionEvent(BATTERY_PLUGIN_EVENT_TRIGGER);
  worker->waitFwUpdateConditionCheck(fw, sar);
  EXPECT_EQ(fw, 3);
  level = 255;
  decision::setModes(fw, sar);
  EXPECT_EQ(worker->StartSkerryingProcess(), 1);
  EXPECT_EQ(flashes.load(), 1);
  worker->SetConditionEvent(BATTERY_PLUGIN_EVENT_TRIGGER);
  worker->waitFwUpdateConditionCheck(fw, sar);
  EXPECT_EQ(fw, 2);
  EXPECT_EQ(sar, 2);
}

// The refused update leaves the package flag at 6, and the charger event turns that flag into the
// pair (1, 2).
TEST_F(FlashGates, AnUpdateRefusedForLowBatteryFlashesWhenTheChargerFindsTheFlag) {
  setFwFlag(1);
  level = 10;
  decision::setModes(1, 2);
  EXPECT_EQ(worker->StartSkerryingProcess(), 1);
  EXPECT_EQ(readDword(regkey::kWudf, regvalue::kNewFwPackage), 6u);
  worker->SetConditionEvent(BATTERY_PLUGIN_EVENT_TRIGGER);
  int fw = 0, sar = 0;
  EXPECT_EQ(worker->waitFwUpdateConditionCheck(fw, sar), 1);
  EXPECT_EQ(fw, 1);
  EXPECT_EQ(sar, 2);
}

// With reset type 1 the FLDR seam is called and its true is returned. With type 2 the PLDR seam is
// called, and its false makes the call fail with a traced "RESET Modem FAILED". Each seam runs
// exactly once.
TEST_F(FlashGates, ResetWithoutFlashUsesTheResetType) {
  std::atomic<int> fldr{0}, pldr{0};
  ScopedFake<bool()> warm(seams::TriggerFLDR, [&] { ++fldr; return true; });
  ScopedFake<bool()> cold(seams::TriggerPLDR, [&] { ++pldr; return false; });
  worker->m_dwResetType = 1;
  EXPECT_TRUE(worker->TriggerResetForNoNeedFlashCase());
  worker->m_dwResetType = 2;
  TraceCapture capture;
  EXPECT_FALSE(worker->TriggerResetForNoNeedFlashCase());
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::TriggerResetForNoNeedFlashCase : RESET Modem FAILED\n"));
  EXPECT_EQ(fldr.load(), 1);
  EXPECT_EQ(pldr.load(), 1);
}

}  // namespace
}  // namespace skerry::test
