// The setup-state checks against registry contents built per case: setup state, the hour
// after setup, the launch-user setup and the low-battery notice switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/clock.h"
#include "service/conditions/condition_check.h"
#include "service/registry/registry_keys.h"
#include "tests/support/machine_root.h"
#include "tests/unit/service_conditions/condition_lines.h"
#include "tests/unit/service_registry/registry_fixture.h"

namespace {

using namespace skerry::test;

// Seconds in a minute; every endedAgo below is counted in seconds.
constexpr std::int64_t kMinute = 60;

// A 16-byte system-time record (year, month, day of week, day, hour, minute, second, ms).
std::vector<std::uint8_t> systemTimeBytes(const std::vector<std::uint16_t>& fields) {
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t field : fields) {
    // Each 16-bit field is stored low byte first; for example, 2026 (0x07EA) becomes 0xEA, 0x07.
    bytes.push_back(static_cast<std::uint8_t>(field & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(field >> 8));
  }
  return bytes;
}

// The record for a moment given in seconds since 1970 (UTC).
std::vector<std::uint8_t> stampAt(std::int64_t unixSeconds) {
  // Only non-negative moments are passed in, so the division and remainder give whole days and a
  // second of the day from 0 to 86399.
  const std::int64_t days = unixSeconds / 86400;
  const std::int64_t secondOfDay = unixSeconds % 86400;
  // Civil date from a day count (proleptic Gregorian, days since 1970-01-01).
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // For example, days 0 gives z 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and
  // mp 10. That yields day 1, month 1 and year 369 + 1600 + 1 = 1970.
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  // 1970-01-01 was a Thursday, so adding 4 makes 0 stand for Sunday.
  const std::int64_t dayOfWeek = (days + 4) % 7;
  return systemTimeBytes({static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
                          static_cast<std::uint16_t>(dayOfWeek), static_cast<std::uint16_t>(day),
                          static_cast<std::uint16_t>(secondOfDay / 3600),
                          static_cast<std::uint16_t>(secondOfDay / 60 % 60),
                          static_cast<std::uint16_t>(secondOfDay % 60), 0});
}

// The stamp is written raw, as REG_BINARY, so tests can also store bytes of the wrong length or
// with out-of-range fields.
void putStamp(const std::vector<std::uint8_t>& bytes) {
  putRaw(regkey::kOobeStats, L"EndTimeStamp", REG_BINARY, bytes);
}

const std::string kStampPrefix = "ConditionCheck::OOBEEndTimestampCheck : ";

std::vector<std::string> stampLines(const TraceCapture& capture) {
  return linesStartingWith(capture, kStampPrefix);
}

// Only the exact text "IMAGE_STATE_COMPLETE", or no value at all, gives 0; lower case, a trailing
// blank or an empty string count as in OOBE. OOBEEndTimeCheck is set to 0 so that the
// hour-after-setup rule cannot add a 1. The state text is traced only when the result is 1.
TEST(IsPCInOOBEState, SetupStateText) {
  struct Case {
    const char* label;
    std::optional<std::wstring> state;
    DWORD inOobe;
  };
  const Case cases[] = {{"complete", L"IMAGE_STATE_COMPLETE", 0},
                        {"missing counts as complete", std::nullopt, 0},
                        {"lower case", L"image_state_complete", 1},
                        {"trailing blank", L"IMAGE_STATE_COMPLETE ", 1},
                        {"setup running", L"IMAGE_STATE_UNDEPLOYABLE", 1},
                        {"empty", L"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    putDword(regkey::kDriver, L"OOBEEndTimeCheck", 0);
    if (c.state) putString(regkey::kSetupState, L"ImageState", *c.state);
    TraceCapture capture;
    EXPECT_EQ(ConditionCheck::IsPCInOOBEState(), c.inOobe);
    std::vector<std::string> expected;
    if (c.inOobe) expected.push_back("ConditionCheck::IsPCInOOBEState : Registry OOBE state: " +
                                     text::wideToUtf8(*c.state) + "\n");
    EXPECT_EQ(linesStartingWith(capture, "ConditionCheck::"), expected);
  }
}

// With setup complete and OOBEEndTimeCheck left at its default, a stamp less than an hour old
// still counts as in OOBE. A missing stamp also gives 1, since an unreadable stamp counts as not
// ended. A check of 0 or 2, a stamp in the future or a stamp older than an hour gives 0.
TEST(IsPCInOOBEState, TheHourAfterSetup) {
  struct Case {
    const char* label;
    bool checkSet;       // "OOBEEndTimeCheck" written (else its default, 1)
    DWORD check;
    std::int64_t endedAgo;  // seconds; negative: in the future
    bool stampPresent;
    DWORD inOobe;
  };
  const Case cases[] = {{"59 minutes ago", false, 0, 59 * kMinute, true, 1},
                        {"61 minutes ago", false, 0, 61 * kMinute, true, 0},
                        {"in the future", false, 0, -10 * kMinute, true, 0},
                        {"a day ago", true, 1, 24 * 60 * kMinute, true, 0},
                        {"check 0, a minute ago", true, 0, kMinute, true, 0},
                        {"check 0, no stamp", true, 0, 0, false, 0},
                        {"check 2 is not enabled", true, 2, kMinute, true, 0},
                        {"no stamp", false, 0, 0, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    putString(regkey::kSetupState, L"ImageState", L"IMAGE_STATE_COMPLETE");
    if (c.checkSet) putDword(regkey::kDriver, L"OOBEEndTimeCheck", c.check);
    // Cases at 59 and 61 minutes leave a minute of margin on each side of the hour, so the time
    // the test takes to run cannot flip the result.
    if (c.stampPresent) putStamp(stampAt(os::unixTimeSeconds() - c.endedAgo));
    TraceCapture capture;
    EXPECT_EQ(ConditionCheck::IsPCInOOBEState(), c.inOobe);
  }
}

// Four lines are expected: the decoded stamp, the stamp as a FILETIME count, the current time and
// the verdict. Only the prefix of the current-time line is checked, because its value changes from
// run to run.
TEST(OOBEEndTimestampCheck, TraceOfAStampWithinTheHour) {
  TempMachineRoot root;
  const std::int64_t ended = os::unixTimeSeconds() - 30 * kMinute;
  const std::vector<std::uint8_t> bytes = stampAt(ended);
  putStamp(bytes);
  TraceCapture capture;
  EXPECT_EQ(ConditionCheck::OOBEEndTimestampCheck(), 1u);
  const std::vector<std::string> lines = stampLines(capture);
  ASSERT_EQ(lines.size(), 4u);
  // field(i) rebuilds the i-th 16-bit word from its two bytes. Indexes 2 (day of week) and 7 (ms)
  // are skipped, and the ms field prints as .000 because stampAt always writes 0 there.
  auto field = [&](int i) { return bytes[2 * i] | bytes[2 * i + 1] << 8; };
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "OOBE End Timestamp: %04d-%02d-%02d %02d:%02d:%02d.000\n", field(0), field(1),
                field(3), field(4), field(5), field(6));
  EXPECT_EQ(lines[0], kStampPrefix + stamp);
  // A FILETIME counts 100 ns ticks since 1601. The 11644473600 s between 1601 and 1970 are added,
  // then the sum is scaled by 10^7 ticks per second; a stamp at second 0 would give
  // 116444736000000000.
  const unsigned long long endedFileTime = (static_cast<unsigned long long>(ended) + 11644473600ULL) * 10000000ULL;
  EXPECT_EQ(lines[1], kStampPrefix + "OOBESystemTime_Large: " + std::to_string(endedFileTime) + "\n");
  EXPECT_EQ(lines[2].rfind(kStampPrefix + "CurrentTime_Large: ", 0), 0u);
  EXPECT_EQ(lines[3], kStampPrefix + "OOBE status NOT completed, return TRUE\n");
}

// All three outcomes trace four lines, and only the last one differs. A future stamp and one two
// hours old both return 0, for different reasons.
TEST(OOBEEndTimestampCheck, ClosingLineOfEachOutcome) {
  struct Case {
    const char* label;
    std::int64_t endedAgo;
    DWORD result;
    const char* last;
  };
  const Case cases[] = {
      {"future", -kMinute, 0, "Current time is earlier than OOBE done time, return FALSE\n"},
      {"two hours ago", 120 * kMinute, 0, "OOBE status completed, return FALSE\n"},
      {"one minute ago", kMinute, 1, "OOBE status NOT completed, return TRUE\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    putStamp(stampAt(os::unixTimeSeconds() - c.endedAgo));
    TraceCapture capture;
    EXPECT_EQ(ConditionCheck::OOBEEndTimestampCheck(), c.result);
    const std::vector<std::string> lines = stampLines(capture);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.back(), kStampPrefix + c.last);
  }
}

// A stamp that is not exactly 16 bytes long, has an out-of-range field or is dated 1600 is treated
// like a missing stamp. It returns 1 and traces only the closing line, with no stamp or time lines
// before it.
TEST(OOBEEndTimestampCheck, UnreadableStampCountsAsNotEnded) {
  struct Case {
    const char* label;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  const Case cases[] = {
      {"missing", std::nullopt},
      {"15 bytes", std::vector<std::uint8_t>(15, 1)},
      {"17 bytes", std::vector<std::uint8_t>(17, 1)},
      {"month 13", systemTimeBytes({2026, 13, 1, 1, 0, 0, 0, 0})},
      {"February 30", systemTimeBytes({2026, 2, 1, 30, 0, 0, 0, 0})},
      {"hour 24", systemTimeBytes({2026, 1, 1, 1, 24, 0, 0, 0})},
      {"ms 1000", systemTimeBytes({2026, 1, 1, 1, 0, 0, 0, 1000})},
      {"year 1600", systemTimeBytes({1600, 1, 1, 1, 0, 0, 0, 0})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    if (c.bytes) putStamp(*c.bytes);
    TraceCapture capture;
    EXPECT_EQ(ConditionCheck::OOBEEndTimestampCheck(), 1u);
    EXPECT_EQ(stampLines(capture),
              std::vector<std::string>{kStampPrefix + "OOBE status NOT completed, return TRUE\n"});
  }
}

// The leap day decodes and converts normally. Being far more than an hour in the past, it returns
// 0.
TEST(OOBEEndTimestampCheck, LeapDayIsAValidStamp) {
  TempMachineRoot root;
  putStamp(systemTimeBytes({2024, 2, 4, 29, 12, 0, 0, 0}));
  TraceCapture capture;
  EXPECT_EQ(ConditionCheck::OOBEEndTimestampCheck(), 0u);
  // 2024-02-29 12:00:00 UTC is 1709208000 s after 1970.
  EXPECT_EQ(stampLines(capture).at(1),
            kStampPrefix + "OOBESystemTime_Large: " + std::to_string((1709208000ULL + 11644473600ULL) * 10000000ULL) + "\n");
}

// Only a switch of exactly 1 with a pending value of 1 reports setup as unfinished (0). A switch
// of 1 with pending 0 or missing returns 1 and traces the UserMode line; a missing, 0 or 2 switch
// returns 1 without a line.
TEST(IsLaunchUserOOBEComplete, SwitchAndPendingState) {
  struct Case {
    const char* label;
    std::optional<DWORD> enable;
    std::optional<DWORD> pending;
    DWORD complete;
    bool userModeLine;
  };
  const Case cases[] = {{"switch missing", std::nullopt, 1, 1, false},
                        {"switch 0, pending", 0, 1, 1, false},
                        {"switch 1, pending", 1, 1, 0, false},
                        {"switch 1, not pending", 1, 0, 1, true},
                        {"switch 1, pending missing", 1, std::nullopt, 1, true},
                        {"switch 2", 2, 1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    if (c.enable) putDword(regkey::kDriver, L"IsLaunchUserEnable", *c.enable);
    if (c.pending) putDword(regkey::kOobe, L"LaunchUserOOBE", *c.pending);
    TraceCapture capture;
    EXPECT_EQ(ConditionCheck::IsLaunchUserOOBEComplete(), c.complete);
    std::vector<std::string> expected;
    if (c.userModeLine) expected.push_back("ConditionCheck::IsLaunchUserOOBEComplete : UserMode,return True\n");
    EXPECT_EQ(linesStartingWith(capture, "ConditionCheck::"), expected);
  }
}

// Only a stored 1 allows the notice, and only then is the enabled line traced; missing, 0 and 2
// all give 0.
TEST(IsPowerNotificationAllowed, OnlyWhenLowPowerUpdateIsOne) {
  struct Case {
    std::optional<DWORD> stored;
    DWORD allowed;
  };
  const Case cases[] = {{std::nullopt, 0}, {0, 0}, {1, 1}, {2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "missing");
    TempMachineRoot root;
    if (c.stored) putDword(regkey::kDriver, L"LowPowerUpdate", *c.stored);
    TraceCapture capture;
    EXPECT_EQ(ConditionCheck::IsPowerNotificationAllowed(), c.allowed);
    std::vector<std::string> expected;
    if (c.allowed) expected.push_back("ConditionCheck::IsPowerNotificationAllowed : Power Notification Enabled,return True\n");
    EXPECT_EQ(linesStartingWith(capture, "ConditionCheck::"), expected);
  }
}

}  // namespace
