// "skerry-machine reg query" prints what reg.exe prints, line by line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/machine_root.h"
#include "tests/unit/tools/reg_fixture.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using skerry::test::runTool;
using skerry::test::splitLines;
using skerry::test::widen;

struct QueryCase {
  const char* label;
  std::vector<std::wstring> args;
  std::vector<std::string> expected;
};

class RegQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(RegQuery, MatchesTheRegExeLayout) {
  skerry::test::TempMachineRoot root;
  const std::string fixture = skerry::test::writeFixture(root);
  auto imported = runTool(root, {L"reg", L"import", widen(fixture)});
  ASSERT_EQ(0u, imported.exitCode) << imported.err;

  std::vector<std::wstring> args = {L"reg", L"query"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  auto run = runTool(root, args);
  EXPECT_EQ(0u, run.exitCode) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(GetParam().expected, splitLines(run.out));
}

const std::vector<std::string> kFixtureValues = {
    "    (Default)    REG_SZ    default text",
    "    Big    REG_QWORD    0x123456789abcdef",
    "    Blob    REG_BINARY    0001ABFF",
    "    Count    REG_DWORD    0xa",
    "    List    REG_MULTI_SZ    a\\0bc",
    "    Long    REG_BINARY    000102030405060708090A0B0C0D0E0F10111213141516171819",
    "    Name    REG_SZ    Skerry \"quoted\" C:\\path",
    "    Path    REG_EXPAND_SZ    %TMP%",
};

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RegQuery,
    testing::Values(
        QueryCase{"key",
                  {L"HKLM\\SOFTWARE\\Fixture"},
                  concat({{"", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture"},
                          kFixtureValues,
                          {"", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub1",
                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub2", ""}})},
        QueryCase{"typed_case_is_echoed",
                  {L"hkey_local_machine\\software\\fixture\\"},
                  concat({{"", "HKEY_LOCAL_MACHINE\\software\\fixture"},
                          kFixtureValues,
                          {"", "HKEY_LOCAL_MACHINE\\software\\fixture\\Sub1",
                           "HKEY_LOCAL_MACHINE\\software\\fixture\\Sub2", ""}})},
        QueryCase{"recursive",
                  {L"HKLM\\SOFTWARE\\Fixture", L"/s"},
                  concat({{"", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture"},
                          kFixtureValues,
                          {"", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub1",
                           "    Inner    REG_DWORD    0x1", "",
                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub2"}})},
        QueryCase{"key_without_values",
                  {L"HKLM\\SOFTWARE"},
                  {"", "HKEY_LOCAL_MACHINE\\SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture",
                   ""}},
        QueryCase{"one_value",
                  {L"HKLM\\SOFTWARE\\Fixture", L"/v", L"count"},
                  {"", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture", "    count    REG_DWORD    0xa",
                   ""}},
        QueryCase{"default_value",
                  {L"HKLM\\SOFTWARE\\Fixture", L"/ve"},
                  {"", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture",
                   "    (Default)    REG_SZ    default text", ""}},
        QueryCase{"default_value_not_set",
                  {L"HKLM\\SOFTWARE\\Fixture\\Sub1", L"/ve"},
                  {"", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub1",
                   "    (Default)    REG_SZ    (value not set)", ""}},
        QueryCase{"value_search",
                  {L"HKLM\\SOFTWARE", L"/v", L"Inner", L"/s"},
                  {"", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub1",
                   "    Inner    REG_DWORD    0x1", "", "End of search: 1 match(es) found."}},
        QueryCase{"switches_any_case_and_dash",
                  {L"HKLM\\SOFTWARE\\Fixture", L"-V", L"Blob", L"/REG:64"},
                  {"", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture",
                   "    Blob    REG_BINARY    0001ABFF", ""}}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.label); });

TEST(RegQueryKeys, ShortAndLongRootNamesAreTheSameKey) {
  skerry::test::TempMachineRoot root;
  ASSERT_EQ(0u, runTool(root, {L"reg", L"add", L"HKCU\\Software\\A", L"/v", L"X", L"/d", L"1"})
                    .exitCode);
  auto run = runTool(root, {L"reg", L"query", L"HKEY_CURRENT_USER\\Software\\A"});
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_EQ((std::vector<std::string>{"", "HKEY_CURRENT_USER\\Software\\A",
                                      "    X    REG_SZ    1", ""}),
            splitLines(run.out));
}

}  // namespace
