// Power: the status as GetSystemPowerStatus reports it, the tool's actions, the state file, and
// power-setting, suspend/resume and change notifications from another process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/event.h"
#include "os/power.h"
#include "tests/support/machine_root.h"
#include "tests/unit/os_facts/recorder.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using os::SystemPowerStatus;
using skerry::test::Recorder;
using skerry::test::runTool;
using skerry::test::TempMachineRoot;

// Builds a status from raw values. The parameter order is not the field order: the two life times
// come fourth and fifth and default to 0xFFFFFFFF, and the last parameter fills SystemStatusFlag,
// defaulting to 0. So status(0, CRITICAL, 0, 0, 0, 1) gives both life times 0 and the flag 1.
SystemPowerStatus status(BYTE ac, BYTE flag, BYTE percent, DWORD lifeTime = 0xFFFFFFFF,
                         DWORD fullLifeTime = 0xFFFFFFFF, BYTE saver = 0) {
  SystemPowerStatus s;
  s.ACLineStatus = ac;
  s.BatteryFlag = flag;
  s.BatteryLifePercent = percent;
  s.SystemStatusFlag = saver;
  s.BatteryLifeTime = lifeTime;
  s.BatteryFullLifeTime = fullLifeTime;
  return s;
}

// Compares field by field rather than with one equality, so a failure names the field that
// differs; the six fields checked are the ones status() fills.
void expectStatus(const SystemPowerStatus& expected, const SystemPowerStatus& actual) {
  EXPECT_EQ(expected.ACLineStatus, actual.ACLineStatus);
  EXPECT_EQ(expected.BatteryFlag, actual.BatteryFlag);
  EXPECT_EQ(expected.BatteryLifePercent, actual.BatteryLifePercent);
  EXPECT_EQ(expected.SystemStatusFlag, actual.SystemStatusFlag);
  EXPECT_EQ(expected.BatteryLifeTime, actual.BatteryLifeTime);
  EXPECT_EQ(expected.BatteryFullLifeTime, actual.BatteryFullLifeTime);
}

// Every checked field starts out wrong on purpose (zeros, source 9, suspended true), so the read
// has to overwrite each of them.
TEST(Power, EmptyMachineIsADesktopOnAcWithoutBattery) {
  TempMachineRoot root;
  os::PowerState state;
  state.status = status(0, 0, 0);
  state.powerSource = 9;
  state.suspended = true;
  ASSERT_EQ(ERROR_SUCCESS, os::readPowerState(state));
  expectStatus(status(os::AC_LINE_ONLINE, os::BATTERY_FLAG_NO_BATTERY, os::BATTERY_PERCENTAGE_UNKNOWN), state.status);
  EXPECT_EQ(os::PoAc, state.powerSource);
  EXPECT_FALSE(state.suspended);
}

// One write attempt: the status and source handed to writePowerStatus, the code that call must
// return, and a label that names the instantiated test.
struct RoundTripCase {
  const char* label;
  SystemPowerStatus status;
  DWORD source;
  DWORD result;
};

class PowerRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PowerRoundTrip, ReadsBackWhatWasWritten) {
  TempMachineRoot root;
  const RoundTripCase& c = GetParam();
  // A refused write must still leave the following read succeeding with a default-constructed
  // status, which shows that nothing was partly written.
  ASSERT_EQ(c.result, os::writePowerStatus(c.status, c.source));
  SystemPowerStatus read;
  ASSERT_EQ(ERROR_SUCCESS, os::getSystemPowerStatus(read));
  if (c.result == ERROR_SUCCESS)
    expectStatus(c.status, read);
  else
    expectStatus(SystemPowerStatus(), read);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PowerRoundTrip,
    testing::Values(
        RoundTripCase{"on_battery", status(0, os::BATTERY_FLAG_LOW, 20, 3600, 7200), os::PoDc, ERROR_SUCCESS},
        RoundTripCase{"charging_full", status(1, os::BATTERY_FLAG_HIGH | os::BATTERY_FLAG_CHARGING, 100), os::PoAc, ERROR_SUCCESS},
        RoundTripCase{"all_unknown", status(255, 255, 255), os::PoAc, ERROR_SUCCESS},
        RoundTripCase{"empty_battery_saver_on", status(0, os::BATTERY_FLAG_CRITICAL, 0, 0, 0, 1), os::PoHot, ERROR_SUCCESS},
        RoundTripCase{"odd_ac_value", status(7, 0, 50), os::PoDc, ERROR_SUCCESS},
        RoundTripCase{"percent_above_100", status(0, 1, 101), os::PoDc, ERROR_INVALID_PARAMETER},
        RoundTripCase{"unknown_source", status(1, 128, 255), 3, ERROR_INVALID_PARAMETER}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.label; });

// A sequence of power tool commands run in order, followed by the status and source the state must
// show once all of them have run.
struct ToolCase {
  const char* label;
  std::vector<std::vector<std::wstring>> commands;
  SystemPowerStatus status;
  DWORD source;
};

class PowerTool : public testing::TestWithParam<ToolCase> {};

TEST_P(PowerTool, ActionsSetTheStatus) {
  TempMachineRoot root;
  for (const auto& command : GetParam().commands) {
    // Each command is prefixed with the tool's "power" word, so a case lists only the action and
    // its arguments.
    std::vector<std::wstring> args = {L"power"};
    args.insert(args.end(), command.begin(), command.end());
    skerry::test::ToolResult result = runTool(root, args);
    // Stops at the first command that fails and prints its error output, so the later commands
    // never run on top of a failed one.
    ASSERT_EQ(0u, result.exitCode) << result.err;
  }
  os::PowerState state;
  ASSERT_EQ(ERROR_SUCCESS, os::readPowerState(state));
  expectStatus(GetParam().status, state.status);
  EXPECT_EQ(GetParam().source, state.powerSource);
}

// After "ac offline" on a fresh machine the battery reads flag 128 and percent 255, and "battery
// none" gives the same values back. The battery action sets AC to 1 and the source to PoAc.
// Percent picks the flag (80 gives 1, 50 gives 0, 20 gives 2, 4 gives 2|4) and --charging adds 8.
// "ac unknown" sets AC to 255 but keeps PoDc, "source ups" gives PoHot, and raw flags accept hex,
// so 0x09 becomes 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowerTool,
    testing::Values(
        ToolCase{"ac_offline", {{L"ac", L"offline"}}, status(0, 128, 255), os::PoDc},
        ToolCase{"unplug_then_plug", {{L"ac", L"offline"}, {L"ac", L"online"}}, status(1, 128, 255), os::PoAc},
        ToolCase{"ac_unknown_keeps_source", {{L"ac", L"offline"}, {L"ac", L"unknown"}}, status(255, 128, 255), os::PoDc},
        ToolCase{"ups", {{L"ac", L"offline"}, {L"source", L"ups"}}, status(0, 128, 255), os::PoHot},
        ToolCase{"battery_low_charging", {{L"battery", L"20", L"--charging"}}, status(1, 2 | 8, 20), os::PoAc},
        ToolCase{"battery_high", {{L"battery", L"80"}}, status(1, 1, 80), os::PoAc},
        ToolCase{"battery_critical", {{L"battery", L"4"}}, status(1, 2 | 4, 4), os::PoAc},
        ToolCase{"battery_middle", {{L"battery", L"50"}}, status(1, 0, 50), os::PoAc},
        ToolCase{"battery_unknown", {{L"battery", L"50"}, {L"battery", L"unknown"}}, status(1, 255, 255), os::PoAc},
        ToolCase{"battery_none", {{L"battery", L"50"}, {L"battery", L"none"}}, status(1, 128, 255), os::PoAc},
        ToolCase{"raw_fields",
                 {{L"set", L"--ac-line", L"255", L"--battery-flag", L"0x09", L"--battery-percent", L"70",
                   L"--system-status", L"1", L"--life-time", L"60", L"--full-life-time", L"120", L"--source", L"2"}},
                 status(255, 9, 70, 60, 120, 1), os::PoHot}),
    [](const testing::TestParamInfo<ToolCase>& info) { return info.param.label; });

// Covers out-of-range values, a contradictory "none --charging", unknown words, a missing value
// and a missing action. Each must exit with 2, and the final read must equal a default status, so
// none of them wrote anything.
TEST(Power, ToolRefusesBadValues) {
  TempMachineRoot root;
  for (const std::vector<std::wstring>& args : std::vector<std::vector<std::wstring>>{
           {L"power", L"battery", L"101"}, {L"power", L"battery", L"none", L"--charging"},
           {L"power", L"ac", L"maybe"}, {L"power", L"set", L"--battery-percent", L"150"},
           {L"power", L"set", L"--source", L"3"}, {L"power", L"source"}, {L"power"}}) {
    // Streams the last argument so a failure shows which command was let through.
    EXPECT_EQ(2u, runTool(root, args).exitCode) << text::wideToUtf8(args.back());
  }
  SystemPowerStatus read;
  ASSERT_EQ(ERROR_SUCCESS, os::getSystemPowerStatus(read));
  expectStatus(SystemPowerStatus(), read);
}

// The raw text of the power file, the code the read must return and, only when that code is
// success, the expected battery percent.
struct FileCase {
  const char* label;
  const char* content;
  DWORD result;
  BYTE percent;
};

class PowerFile : public testing::TestWithParam<FileCase> {};

TEST_P(PowerFile, IsReadAsWritten) {
  TempMachineRoot root;
  // Writes the file directly under the root, without going through the writers, so the parser sees
  // exactly this text.
  skerry::test::writeTextFile(root.hostPath("machine/power"), GetParam().content);
  SystemPowerStatus read;
  ASSERT_EQ(GetParam().result, os::getSystemPowerStatus(read));
  if (GetParam().result == ERROR_SUCCESS) {
    EXPECT_EQ(GetParam().percent, read.BatteryLifePercent);
  }
}

// A partial file, comment lines, unknown keys and CRLF endings are all accepted, and 0x10 reads as
// 16. A value out of range for its field fails the whole read with ERROR_BADDB: 256 in a byte, -1
// in a life time (rather than wrapping), source 3, and the word yes for suspended.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowerFile,
    testing::Values(FileCase{"only_some_lines", "battery-percent 42\n", ERROR_SUCCESS, 42},
                    FileCase{"comments_unknown_keys_crlf", "# x\r\nthermal hot\r\nbattery-percent 0x10\r\n", ERROR_SUCCESS, 16},
                    FileCase{"percent_out_of_range", "battery-percent 101\n", ERROR_BADDB, 0},
                    FileCase{"ac_too_large", "ac-line 256\n", ERROR_BADDB, 0},
                    FileCase{"source_out_of_range", "power-source 3\n", ERROR_BADDB, 0},
                    FileCase{"suspended_word", "suspended yes\n", ERROR_BADDB, 0},
                    FileCase{"negative", "battery-life-time -1\n", ERROR_BADDB, 0}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.label; });

TEST(PowerNotification, AcPowerSourceReportsCurrentValueThenChangesByAnotherProcess) {
  TempMachineRoot root;
  Recorder<DWORD> values;
  // Holds the registration, which is closed before the recorded values are compared.
  os::Notification registration;
  ASSERT_EQ(ERROR_SUCCESS, os::registerPowerSettingNotification(
                               os::GUID_ACDC_POWER_SOURCE,
                               [&](const os::Guid& setting, DWORD value) {
                                 EXPECT_EQ(os::GUID_ACDC_POWER_SOURCE, setting);
                                 values.add(value);
                               },
                               registration));
  // Registering delivers the current source once before any change, which is why PoAc is the first
  // item. Each wait is bounded by kDeliveryBound and finishes before the next command runs, so the
  // order of items follows the order of commands.
  ASSERT_TRUE(values.waitFor(1));
  // The tool runs in another process, so the value reaches this test only through the notification
  // path.
  ASSERT_EQ(0u, runTool(root, {L"power", L"ac", L"offline"}).exitCode);
  ASSERT_TRUE(values.waitFor(2));
  // A change that leaves the source as it is reports nothing; the next one that does is next.
  ASSERT_EQ(0u, runTool(root, {L"power", L"battery", L"30"}).exitCode);
  ASSERT_EQ(0u, runTool(root, {L"power", L"ac", L"online"}).exitCode);
  ASSERT_TRUE(values.waitFor(3));
  // Closing first means no late delivery can append while the items are being compared.
  registration.close();
  // Had the battery command reported the unchanged source, the third item would have been PoDc and
  // this comparison would fail.
  EXPECT_EQ((std::vector<DWORD>{os::PoAc, os::PoDc, os::PoAc}), values.items());
}

TEST(PowerNotification, BatteryPercentageSetting) {
  TempMachineRoot root;
  Recorder<DWORD> values;
  os::Notification registration;
  ASSERT_EQ(ERROR_SUCCESS, os::registerPowerSettingNotification(
                               os::GUID_BATTERY_PERCENTAGE_REMAINING,
                               [&](const os::Guid&, DWORD value) { values.add(value); }, registration));
  // The first value is 255, the percent a fresh machine reports before any battery is set; 55
  // follows the tool's change.
  ASSERT_TRUE(values.waitFor(1));
  ASSERT_EQ(0u, runTool(root, {L"power", L"battery", L"55"}).exitCode);
  ASSERT_TRUE(values.waitFor(2));
  registration.close();
  EXPECT_EQ((std::vector<DWORD>{255, 55}), values.items());
}

TEST(PowerNotification, UnknownSettingIsRefused) {
  TempMachineRoot root;
  os::Notification registration;
  const os::Guid other{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // An unknown setting GUID is refused.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
            os::registerPowerSettingNotification(other, [](const os::Guid&, DWORD) {}, registration));
  // A null callback is refused even for a known setting.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
            os::registerPowerSettingNotification(os::GUID_ACDC_POWER_SOURCE, nullptr, registration));
  // Both refusals leave the registration inactive.
  EXPECT_FALSE(registration.active());
}

TEST(PowerNotification, SuspendAndResumeByAnotherProcess) {
  TempMachineRoot root;
  Recorder<DWORD> broadcasts;
  os::Notification registration;
  // Each broadcast type arrives through the callback on the os layer's thread and is recorded.
  ASSERT_EQ(ERROR_SUCCESS,
            os::registerSuspendResumeNotification([&](DWORD type) { broadcasts.add(type); }, registration));
  ASSERT_EQ(0u, runTool(root, {L"power", L"suspend"}).exitCode);
  // A second suspend while already suspended must broadcast nothing. If it did, the exact list
  // below would hold an extra PBT_APMSUSPEND.
  ASSERT_EQ(0u, runTool(root, {L"power", L"suspend"}).exitCode);  // already asleep: nothing
  ASSERT_EQ(0u, runTool(root, {L"power", L"resume"}).exitCode);
  // Resume yields two broadcasts, automatic first and then suspend, which brings the total to
  // three.
  ASSERT_TRUE(broadcasts.waitFor(3));
  registration.close();
  EXPECT_EQ((std::vector<DWORD>{os::PBT_APMSUSPEND, os::PBT_APMRESUMEAUTOMATIC, os::PBT_APMRESUMESUSPEND}),
            broadcasts.items());
  os::PowerState state;
  ASSERT_EQ(ERROR_SUCCESS, os::readPowerState(state));
  // After the resume the state file no longer records the machine as suspended.
  EXPECT_FALSE(state.suspended);
}

TEST(PowerNotification, EventIsSetOnceByAnotherProcessesChange) {
  TempMachineRoot root;
  os::Event changed = os::Event::create(true);
  os::Notification registration;
  // notifyPowerChange ties the event to the next power change made by anyone.
  ASSERT_EQ(ERROR_SUCCESS, os::notifyPowerChange(changed, registration));
  ASSERT_EQ(0u, runTool(root, {L"power", L"battery", L"12"}).exitCode);
  // Waits up to 10000 ms, a bound against hangs rather than a timing check.
  EXPECT_EQ(WAIT_OBJECT_0, changed.wait(10000));
  SystemPowerStatus read;
  ASSERT_EQ(ERROR_SUCCESS, os::getSystemPowerStatus(read));
  EXPECT_EQ(12, read.BatteryLifePercent);
  // The registration has ended: a later change leaves the reset event alone.
  changed.reset();
  ASSERT_EQ(0u, runTool(root, {L"power", L"battery", L"13"}).exitCode);
  // 300 ms is long enough to catch a signal from the second change; a WAIT_TIMEOUT result confirms
  // the registration ended after firing once.
  EXPECT_EQ(WAIT_TIMEOUT, changed.wait(300));
}

}  // namespace
