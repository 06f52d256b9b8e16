// The program around the subcommands: help, unknown subcommands, and --root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/registry.h"
#include "tests/support/machine_root.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using skerry::test::runTool;
using skerry::test::widen;

TEST(MachineCli, HelpListsTheSubcommands) {
  skerry::test::TempMachineRoot root;
  auto run = runTool(root, {L"--help"});
  EXPECT_EQ(0u, run.exitCode);
  // Subcommands are listed on lines indented by two spaces, so "\n  reg " matches the entry for
  // the reg subcommand.
  EXPECT_NE(std::string::npos, run.out.find("Usage: skerry-machine"));
  EXPECT_NE(std::string::npos, run.out.find("\n  reg "));
}

struct HelpCase {
  const char* label;
  std::vector<std::wstring> args;
  const char* starts;
};

class MachineHelp : public testing::TestWithParam<HelpCase> {};

TEST_P(MachineHelp, PrintsUsageAndSucceeds) {
  skerry::test::TempMachineRoot root;
  auto run = runTool(root, GetParam().args);
  EXPECT_EQ(0u, run.exitCode);
  // rfind(starts, 0) returns 0 only when the output begins with starts, so this is a prefix check.
  // The cases cover "/?", "--help" and "-?", and an operation name given in upper case.
  EXPECT_EQ(0u, run.out.rfind(GetParam().starts, 0)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MachineHelp,
    testing::Values(HelpCase{"reg", {L"reg", L"/?"}, "REG Operation"},
                    HelpCase{"reg_dash", {L"reg", L"--help"}, "REG Operation"},
                    HelpCase{"query", {L"reg", L"query", L"/?"}, "REG QUERY"},
                    HelpCase{"add", {L"reg", L"ADD", L"--help"}, "REG ADD"},
                    HelpCase{"delete", {L"reg", L"delete", L"/?"}, "REG DELETE"},
                    HelpCase{"export", {L"reg", L"export", L"/?"}, "REG EXPORT"},
                    HelpCase{"import", {L"reg", L"import", L"-?"}, "REG IMPORT"}),
    [](const testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.label); });

// Exit code 2 covers usage errors: an unknown subcommand, an unknown option before the subcommand,
// and no arguments at all.
TEST(MachineCli, UnknownSubcommandOrOptionFails) {
  skerry::test::TempMachineRoot root;
  auto run = runTool(root, {L"frobnicate"});
  EXPECT_EQ(2u, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("unknown subcommand"));
  run = runTool(root, {L"--bogus", L"reg"});
  EXPECT_EQ(2u, run.exitCode);
  run = runTool(root, {});
  EXPECT_EQ(2u, run.exitCode);
}

TEST(MachineCli, RootOptionOverridesTheEnvironment) {
  skerry::test::TempMachineRoot root;
  // A second machine root nested inside the temporary one. It is created first so that --root
  // points at an existing directory.
  const std::string other = root.hostPath("other-machine");
  std::filesystem::create_directories(other);
  auto run = runTool(root, {L"--root", widen(other), L"reg", L"add", L"HKLM\\SOFTWARE\\Where",
                            L"/v", L"X", L"/d", L"there"});
  ASSERT_EQ(0u, run.exitCode) << run.err;

  os::RegistryKey key;
  // The key is absent from the default root, which shows that --root redirected the write.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, os::RegistryKey::open(os::RegRoot::LocalMachine,
                                                        L"SOFTWARE\\Where", os::KEY_READ, key));
  // Querying through the same --root finds the value, printed with four-space separators as
  // reg.exe prints it.
  run = runTool(root, {L"--root", widen(other), L"reg", L"query", L"HKLM\\SOFTWARE\\Where"});
  EXPECT_EQ(0u, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("    X    REG_SZ    there"));
}

}  // namespace
