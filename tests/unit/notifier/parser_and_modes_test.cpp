/*
 * Table-driven checks of how pipe messages are classified and how the first command-line argument
 * chooses the notifier's mode. The parser rows run through ParserMessage with a real log in a
 * temporary machine root, and that log is read back afterwards to confirm the messages were
 * recorded. The mode rows compare every field ModeFromArguments returns: mode, title, lower line
 * and lifetime.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "notifier/notification_log.h"
#include "notifier/notifier_mode.h"
#include "notifier/parser_message.h"
#include "tests/support/machine_root.h"
#include "tests/unit/notifier/notifier_fakes.h"

namespace {

using notifier::ModeFromArguments;
using notifier::NotifierMode;

// One parser row. The table expects -2 for "Close APP", -3 for "echo", a percentage for a number
// followed by "%", 100 for "Update complete!", and -1 for every other row.
struct ParseCase {
  const wchar_t* message;
  int expected;
};

TEST(ParserMessage, FirstMatchWins) {
  // The rows pin precedence: each message that matches more than one rule shows which rule is
  // tested first. The last row shows that an oversized number is capped at 1000000 instead of
  // wrapping.
  const ParseCase cases[] = {
      {L"Close APP", -2},
      {L"echo", -3},
      {L"Close APP echo 50%", -2},        // "Close APP" before everything
      {L"echo 50%", -3},                  // "echo" before the percentage
      {L"0% complete", 0},
      {L"2% complete", 2},
      {L"45% complete", 45},
      {L"99% complete", 99},
      {L"100% complete", 100},
      {L"   7% complete", 7},             // leading blanks skipped
      {L"complete 45%", -1},              // "%" without a number at the start
      {L"-5% complete", -1},              // a sign is not a number here
      {L"Update complete!", 100},
      {L"Update complete! 30%", -1},      // "%" is tested before "Update complete!"
      {L"Preparing...", -1},
      {L"Retrying...", -1},
      {L"Update failed!", -1},
      {L"MBIM_ARRIVAL", -1},
      {L"", -1},
      {L"99999999999999999999% complete", 1000000},  // saturates, never overflows
  };
  skerry::test::TempMachineRoot machine;
  // ParserMessage takes the log as an argument, and the checks below expect it to write the parsed
  // messages there, so the log must be opened before the loop.
  notifier::NotificationLog log(3);
  ASSERT_TRUE(log.open(text::utf8ToWide(machine.path())));
  for (const ParseCase& row : cases)
    EXPECT_EQ(notifier::ParserMessage(row.message, log), row.expected) << text::wideToUtf8(row.message);
  // Closing the log first means no further writes overlap the file read that follows.
  log.close();
  const auto entries = notifier::test::logEntries(machine.hostPath("SkerryNotification.log"));
  // logEntries has already stripped the date and time, so only the "Tag: text" part has to match.
  EXPECT_TRUE(notifier::test::hasEntry(entries, "ParserMessage: Parser message: 45% complete"));
  EXPECT_TRUE(notifier::test::hasEntry(entries, "ParserMessage: Parser message: Update complete!"));
}

// Expected result for one argument list. lifetimeMs is in milliseconds; for example, 360000 is six
// minutes for progress mode.
struct ModeCase {
  std::vector<std::wstring> arguments;
  NotifierMode mode;
  const wchar_t* title;
  const wchar_t* lower;
  DWORD lifetimeMs;
};

TEST(NotifierMode, ChosenFromTheFirstArgumentWithoutRegardToCase) {
  const wchar_t* configuring = L"Configuring mobile broadband device";
  // Only the first argument counts. Case and leading blanks are ignored (" ResetOnly"), but
  // trailing text ("ResetOnlyX"), an unknown number ("Battery5") and a known word in second place
  // all fall back to progress mode.
  const ModeCase cases[] = {
      {{}, NotifierMode::kProgress, configuring, L"Preparing...", 360000},
      {{L"ThermalShutdown"}, NotifierMode::kThermal, L"WWAN module thermal notification", L"", 5000},
      {{L"THERMALSHUTDOWN"}, NotifierMode::kThermal, L"WWAN module thermal notification", L"", 5000},
      {{L" ResetOnly"}, NotifierMode::kResetNotice, configuring, L"Cellular will be ready soon.", 60000},
      {{L"resetonly"}, NotifierMode::kResetNotice, configuring, L"Cellular will be ready soon.", 60000},
      {{L"Battery1"}, NotifierMode::kBattery, configuring, L"Low Battery, Postpone Flashing.", 5000},
      {{L"battery2"}, NotifierMode::kBattery, configuring, L"Power status is unknown, Postpone Flashing.", 5000},
      {{L"Battery3"}, NotifierMode::kBattery, configuring, L"Battery is not Installed, Postpone Flashing.", 5000},
      {{L"BATTERY4"}, NotifierMode::kBattery, configuring, L"Battery status is unknown, Postpone Flashing.", 5000},
      {{L"Battery5"}, NotifierMode::kProgress, configuring, L"Preparing...", 360000},
      {{L"ResetOnlyX"}, NotifierMode::kProgress, configuring, L"Preparing...", 360000},
      {{L"Other", L"ResetOnly"}, NotifierMode::kProgress, configuring, L"Preparing...", 360000},
  };
  for (const ModeCase& row : cases) {
    const auto info = ModeFromArguments(row.arguments);
    // The label names the failing row in assertion messages. An empty argument list has no first
    // argument to print.
    const std::string label = row.arguments.empty() ? "(none)" : text::wideToUtf8(row.arguments[0]);
    EXPECT_EQ(info.mode, row.mode) << label;
    EXPECT_EQ(info.titleText, row.title) << label;
    EXPECT_EQ(info.lowerLine, row.lower) << label;
    EXPECT_EQ(info.lifetimeMs, row.lifetimeMs) << label;
  }
}

}  // namespace
