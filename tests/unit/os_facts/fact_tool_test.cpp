// The fact subcommands of skerry-machine as a person meets them: help, wrong command lines and
// the listings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/machine_root.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using skerry::test::runTool;
using skerry::test::TempMachineRoot;

// One help request: label names the generated test, args is the command line passed to runTool,
// and firstLine is the exact first line expected on standard output.
struct HelpCase {
  const char* label;
  std::vector<std::wstring> args;
  const char* firstLine;
};

class FactToolHelp : public testing::TestWithParam<HelpCase> {};

// Help counts as success, so the exit code is 0 and nothing goes to standard error. Only the first
// output line is compared.
TEST_P(FactToolHelp, PrintsUsage) {
  TempMachineRoot root;
  skerry::test::ToolResult result = runTool(root, GetParam().args);
  EXPECT_EQ(0u, result.exitCode);
  ASSERT_FALSE(result.out.empty());
  EXPECT_EQ(GetParam().firstLine, skerry::test::splitLines(result.out).front());
  EXPECT_TRUE(result.err.empty());
}

// Help is asked for with --help, with -h after an action, and with /?. For session it is asked for
// both before and after the action, and every spelling must reach the same usage text. The lambda
// makes each label the test-name suffix, so labels keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FactToolHelp,
    testing::Values(
        HelpCase{"session", {L"session", L"--help"}, "Usage: skerry-machine session ACTION [options]"},
        HelpCase{"session_action", {L"session", L"logon", L"-h"}, "Usage: skerry-machine session ACTION [options]"},
        HelpCase{"pci", {L"pci", L"--help"}, "Usage: skerry-machine pci ACTION [arguments]"},
        HelpCase{"device", {L"device", L"/?"}, "Usage: skerry-machine device ACTION [options]"},
        HelpCase{"power", {L"power", L"--help"}, "Usage: skerry-machine power ACTION [arguments]"},
        HelpCase{"smbios", {L"smbios", L"--help"}, "Usage: skerry-machine smbios ACTION [arguments]"}),
    [](const testing::TestParamInfo<HelpCase>& info) { return info.param.label; });

// One command line the tool must refuse, where message is the exact first line expected on
// standard error.
struct UsageCase {
  const char* label;
  std::vector<std::wstring> args;
  const char* message;
};

class FactToolUsage : public testing::TestWithParam<UsageCase> {};

// A usage error exits with 2, unlike the 1 of a failed action in the listing tests below. It
// writes nothing to standard output and exactly two lines to standard error. Only the first line
// is checked, and the whole stream is printed when the count is off.
TEST_P(FactToolUsage, WrongCommandLineExitsWithTwo) {
  TempMachineRoot root;
  skerry::test::ToolResult result = runTool(root, GetParam().args);
  EXPECT_EQ(2u, result.exitCode);
  EXPECT_TRUE(result.out.empty());
  const std::vector<std::string> lines = skerry::test::splitLines(result.err);
  ASSERT_EQ(2u, lines.size()) << result.err;
  EXPECT_EQ(GetParam().message, lines[0]);
}

// The cases cover the parser (missing or unknown action, unknown option, option without a value,
// repeated option) and the value checks. Logon refuses session 0, --env needs '=', --class needs a
// braced GUID, --node is checked against the device, remove needs one selector, and screen takes a
// word or a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, FactToolUsage,
    testing::Values(
        UsageCase{"no_action", {L"session"}, "skerry-machine session: missing action"},
        UsageCase{"unknown_action", {L"pci", L"plug"}, "skerry-machine pci: unknown action \"plug\""},
        UsageCase{"unknown_option", {L"session", L"logon", L"--id", L"1", L"--user", L"a", L"--colour", L"red"},
                  "skerry-machine session: unknown option --colour"},
        UsageCase{"missing_value", {L"session", L"logoff", L"--id"}, "skerry-machine session: option --id needs a value"},
        UsageCase{"repeated_option", {L"session", L"logoff", L"--id", L"1", L"--id", L"2"},
                  "skerry-machine session: option --id given twice"},
        UsageCase{"services_session", {L"session", L"logon", L"--id", L"0", L"--user", L"a"},
                  "skerry-machine session: --id needs a session number from 1 up"},
        UsageCase{"bad_state", {L"session", L"logon", L"--id", L"1", L"--user", L"a", L"--state", L"happy"},
                  "skerry-machine session: unknown state \"happy\""},
        UsageCase{"bad_env", {L"session", L"logon", L"--id", L"1", L"--user", L"a", L"--env", L"DISPLAY"},
                  "skerry-machine session: --env needs NAME=VALUE, not \"DISPLAY\""},
        UsageCase{"bad_class", {L"device", L"add", L"--class", L"modem", L"--instance", L"USB\\A\\1"},
                  "skerry-machine device: --class needs a GUID such as {0FBC87D3-225C-4DB1-B3B8-73C476638875}"},
        UsageCase{"node_outside", {L"device", L"add", L"--class", L"{0FBC87D3-225C-4DB1-B3B8-73C476638875}",
                                   L"--instance", L"USB\\A\\1", L"--node", L"/etc/passwd"},
                  "skerry-machine device: --node \"/etc/passwd\" is not a node a modem shows; see --help"},
        UsageCase{"remove_needs_one", {L"device", L"remove"},
                  "skerry-machine device: remove needs either --path or --instance"},
        UsageCase{"screen_word", {L"session", L"screen", L"bright"},
                  "skerry-machine session: screen needs one of on, off, dimmed or a number"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.label; });

// Session 0 is listed as "(services)" even though only sessions 1 and 2 are logged on. The
// --console flag on session 1 makes it the active console session, and screen off is reported with
// the number 0.
TEST(FactTool, SessionListShowsSessionsConsoleAndScreen) {
  TempMachineRoot root;
  ASSERT_EQ(0u, runTool(root, {L"session", L"logon", L"--id", L"1", L"--user", L"alice", L"--console",
                               L"--env", L"DISPLAY=:99"}).exitCode);
  ASSERT_EQ(0u, runTool(root, {L"session", L"logon", L"--id", L"2", L"--user", L"bob", L"--state",
                               L"disconnected"}).exitCode);
  ASSERT_EQ(0u, runTool(root, {L"session", L"screen", L"off"}).exitCode);
  skerry::test::ToolResult listed = runTool(root, {L"session", L"list"});
  ASSERT_EQ(0u, listed.exitCode);
  // Columns are padded to fixed widths, and CONSOLE is left blank rather than "no" for sessions
  // that are not the console.
  EXPECT_EQ(
      "ID          USER                 STATE          CONSOLE\n"
      "0           (services)           disconnected\n"
      "1           alice                active         yes\n"
      "2           bob                  disconnected\n"
      "Active console session: 1\n"
      "Screen: off (0)\n",
      listed.out);
  skerry::test::ToolResult shown = runTool(root, {L"session", L"show", L"--id", L"1"});
  ASSERT_EQ(0u, shown.exitCode);
  EXPECT_EQ("Session:  1\nUser:     alice\nState:    active\nConsole:  yes\nEnv:      DISPLAY=:99\n", shown.out);
  // set changes an existing session in place: bob stays the user while state, console and
  // environment are replaced.
  ASSERT_EQ(0u, runTool(root, {L"session", L"set", L"--id", L"2", L"--console", L"--state", L"active",
                               L"--env", L"DISPLAY=:5"}).exitCode);
  shown = runTool(root, {L"session", L"show", L"--id", L"2"});
  EXPECT_EQ("Session:  2\nUser:     bob\nState:    active\nConsole:  yes\nEnv:      DISPLAY=:5\n", shown.out);
  // Logging off an unknown session is a failed action with exit code 1. The error line carries the
  // system message with its numeric code in parentheses.
  skerry::test::ToolResult missing = runTool(root, {L"session", L"logoff", L"--id", L"5"});
  EXPECT_EQ(1u, missing.exitCode);
  EXPECT_EQ("skerry-machine session: cannot log off session 5: A specified logon session does not exist. "
            "It may already have been terminated. (1312)\n",
            missing.err);
}

TEST(FactTool, DeviceAndPowerListings) {
  TempMachineRoot root;
  ASSERT_EQ(0u, runTool(root, {L"device", L"add", L"--class", L"{cac88484-7515-4c03-82e6-71a87abac361}",
                               L"--instance", L"PCI\\VEN_14C3&DEV_4D75\\4&1", L"--driver-version", L"2.0.1",
                               L"--node", L"/dev/wwan0mbim0", L"--problem", L"43"}).exitCode);
  skerry::test::ToolResult listed = runTool(root, {L"device", L"list"});
  ASSERT_EQ(0u, listed.exitCode);
  EXPECT_EQ(
      "Interface:       \\\\?\\PCI#VEN_14C3&DEV_4D75#4&1#{cac88484-7515-4c03-82e6-71a87abac361}\n"
      "  Class:         {CAC88484-7515-4C03-82E6-71A87ABAC361}\n"
      "  Instance:      PCI\\VEN_14C3&DEV_4D75\\4&1\n"
      "  Present:       yes\n"
      "  Problem code:  43\n"
      "  Enabled:       no\n"
      "  Driver:        2.0.1\n"
      "  Node:          /dev/wwan0mbim0\n",
      listed.out);
  // A class filter that matches no device gives empty output, with no header or message.
  EXPECT_EQ("", runTool(root, {L"device", L"list", L"--class", L"{0FBC87D3-225C-4DB1-B3B8-73C476638875}"}).out);

  ASSERT_EQ(0u, runTool(root, {L"power", L"battery", L"20", L"--charging"}).exitCode);
  ASSERT_EQ(0u, runTool(root, {L"power", L"ac", L"offline"}).exitCode);
  skerry::test::ToolResult power = runTool(root, {L"power", L"show"});
  ASSERT_EQ(0u, power.exitCode);
  // BatteryFlag 10 is the low flag 2 plus the charging flag 8. 4294967295 is the largest 32-bit
  // unsigned value and is shown as unknown because no life time was given.
  EXPECT_EQ(
      "ACLineStatus:         0 (offline)\n"
      "BatteryFlag:          10 (low, charging)\n"
      "BatteryLifePercent:   20\n"
      "SystemStatusFlag:     0\n"
      "BatteryLifeTime:      4294967295 (unknown)\n"
      "BatteryFullLifeTime:  4294967295 (unknown)\n"
      "Power source:         1 (DC, battery)\n"
      "Suspended:            no\n",
      power.out);
}

}  // namespace
