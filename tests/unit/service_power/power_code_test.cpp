// The power code of the battery gate, for every kind of power state the machine reports, with
// the line each one traces.
#include <gtest/gtest.h>

#include <string>

#include "os/power.h"
#include "service/power/battery_power_supply.h"
#include "service/seams/seams.h"
#include "tests/support/machine_root.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_power/power_test_support.h"

namespace skerry::test {
namespace {

// Only lines that start with this prefix are compared, and the prefix is stripped first.
const std::string kPrefix = "BatteryPowerSupply::checkBatteryLevel : ";

// One power state and its outcome: acLine, batteryFlag and percent go into powerStatus. `code` is
// what checkBatteryLevel must return.
struct CodeRow {
  const char* label;
  BYTE acLine;
  BYTE batteryFlag;
  BYTE percent;
  DWORD code;
  std::vector<std::string> lines;  // without the prefix, in order
};

// Makes gtest print only the label when a row fails.
void PrintTo(const CodeRow& row, std::ostream* os) { *os << row.label; }

class PowerCode : public testing::TestWithParam<CodeRow> {
 protected:
  TempMachineRoot machine_;
};

TEST_P(PowerCode, IsReadFromTheMachine) {
  const CodeRow& row = GetParam();
  // Only an offline AC line is reported as PoDc. Rows with an unknown or other AC value are
  // written as PoAc.
  ASSERT_EQ(ERROR_SUCCESS, os::writePowerStatus(powerStatus(row.acLine, row.batteryFlag, row.percent),
                                                row.acLine == os::AC_LINE_OFFLINE ? os::PoDc : os::PoAc));
  TraceCapture capture;
  EXPECT_EQ(row.code, BatteryPowerSupply::checkBatteryLevel());
  // The trace is read only after it settles, so lines written after the call returned are not
  // missed.
  ASSERT_TRUE(settleTrace(capture));
  std::vector<std::string> traced;
  // rfind(kPrefix, 0) == 0 is a starts-with test.
  for (const std::string& line : capture.lines())
    if (line.rfind(kPrefix, 0) == 0) traced.push_back(line.substr(kPrefix.size()));
  std::vector<std::string> expected;
  for (const std::string& line : row.lines) expected.push_back(line + "\n");
  EXPECT_EQ(expected, traced);
}

// Battery flags are bits, so rows can combine them, as in kLow | kCharging.
constexpr BYTE kHigh = 1, kLow = 2, kCritical = 4, kCharging = 8, kNone = 128, kUnknown = 255;

INSTANTIATE_TEST_SUITE_P(
    States, PowerCode,
    testing::Values(
        CodeRow{"battery_empty", 0, kCritical, 0, 0, {"AC power Offline, current battery level: 0"}},
        CodeRow{"battery_1", 0, kCritical, 1, 1, {"AC power Offline, current battery level: 1"}},
        CodeRow{"battery_15", 0, kLow, 15, 15, {"AC power Offline, current battery level: 15"}},
        CodeRow{"battery_16", 0, kLow, 16, 16, {"AC power Offline, current battery level: 16"}},
        CodeRow{"battery_99", 0, kHigh, 99, 99, {"AC power Offline, current battery level: 99"}},
        CodeRow{"battery_full", 0, kHigh, 100, 100, {"AC power Offline, current battery level: 100"}},
        // The system's own "unknown" charge passes through, and the gate reads it as enough.
        CodeRow{"battery_charge_unknown", 0, kUnknown, 255, 255, {"AC power Offline, current battery level: 255"}},
        CodeRow{"ac_low_battery", 1, kLow | kCharging, 5, 255, {"AC power Online, current battery level: 5"}},
        CodeRow{"ac_desktop", 1, kNone, 255, 255, {"AC power Online, current battery level: 255"}},
        CodeRow{"ac_unknown_high", 255, kHigh, 80, 255, {"AC power Unknown status", "Current battery level is high"}},
        CodeRow{"ac_unknown_high_charging", 255, kHigh | kCharging, 80, 255,
                {"AC power Unknown status", "Current battery level is high"}},
        CodeRow{"ac_unknown_no_battery", 255, kNone, 255, 102, {"AC power Unknown status", "No system battery installed"}},
        CodeRow{"ac_unknown_flags_unknown", 255, kUnknown, 255, 103, {"AC power Unknown status", "Battery status is unknown"}},
        CodeRow{"ac_unknown_low", 255, kLow, 10, 103, {"AC power Unknown status", "Battery status is unknown"}},
        CodeRow{"ac_unknown_critical", 255, kCritical, 3, 103, {"AC power Unknown status", "Battery status is unknown"}},
        CodeRow{"ac_unknown_no_flags", 255, 0, 50, 103, {"AC power Unknown status", "Battery status is unknown"}},
        CodeRow{"ac_other_value_high", 2, kHigh, 70, 255, {"Failed to detect AC power status", "Current battery level is high"}},
        CodeRow{"ac_other_value_no_battery", 7, kNone, 255, 102,
                {"Failed to detect AC power status", "No system battery installed"}},
        CodeRow{"ac_other_value_flags_unknown", 254, kUnknown, 255, 103,
                {"Failed to detect AC power status", "Battery status is unknown"}}),
    [](const testing::TestParamInfo<CodeRow>& info) { return info.param.label; });

TEST(PowerCodeMachine, ADesktopWithoutStateIsOnEnoughPower) {
  TempMachineRoot machine;
  // A machine root with no power state written reads as 255.
  EXPECT_EQ(255u, BatteryPowerSupply::checkBatteryLevel());
}

TEST(PowerCodeMachine, AnUnreadablePowerStateIs101WithTheSystemError) {
  TempMachineRoot machine;
  // This file content makes the power state unreadable. The call then returns 101 and traces the
  // system error.
  writeTextFile(machine.hostPath("machine/power"), "battery-percent 101\n");
  TraceCapture capture;
  EXPECT_EQ(101u, BatteryPowerSupply::checkBatteryLevel());
  EXPECT_TRUE(capture.waitFor(kPrefix + "GetSystemPowerStatus FAILED: 0x3f1\n"));  // ERROR_BADDB
}

TEST(PowerCodeMachine, ATestFakeAnswersFirst) {
  TempMachineRoot machine;
  ASSERT_EQ(ERROR_SUCCESS, os::writePowerStatus(powerStatus(0, kLow, 5), os::PoDc));
  // While the fake is installed it answers 77, and no line with the check's prefix is traced, so
  // the real check never ran.
  ScopedFake<DWORD()> battery(seams::checkBatteryLevel, [] { return DWORD{77}; });
  TraceCapture capture;
  EXPECT_EQ(77u, BatteryPowerSupply::checkBatteryLevel());
  ASSERT_TRUE(settleTrace(capture));
  for (const std::string& line : capture.lines()) EXPECT_NE(0u, line.rfind(kPrefix, 0)) << line;
}

}  // namespace
}  // namespace skerry::test
