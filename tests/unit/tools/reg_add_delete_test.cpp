// "skerry-machine reg add" and "reg delete" change the store as reg.exe would, and every
// failure exits with 1 and an "ERROR: ..." text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/registry.h"
#include "tests/support/machine_root.h"
#include "tests/unit/tools/reg_fixture.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using skerry::test::runTool;
using skerry::test::splitLines;
using skerry::test::widen;

// Encodes each UTF-16 unit low byte first, then appends a two-byte terminator. For example, u"hi"
// becomes 68 00 69 00 00 00, and u"" becomes 00 00, the stored form of an empty REG_SZ.
Bytes utf16z(const std::u16string& units) {
  Bytes bytes;
  for (char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

struct AddCase {
  const char* label;
  std::vector<std::wstring> args;  // after "reg add HKLM\SOFTWARE\Added"
  std::wstring valueName;
  DWORD type;
  Bytes data;
};

class RegAdd : public testing::TestWithParam<AddCase> {};

TEST_P(RegAdd, StoresTheValue) {
  skerry::test::TempMachineRoot root;
  const AddCase& c = GetParam();
  // Every case writes to the same fresh key; the case's own switches are appended after it.
  std::vector<std::wstring> args = {L"reg", L"add", L"HKLM\\SOFTWARE\\Added"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  auto run = runTool(root, args);
  ASSERT_EQ(0u, run.exitCode) << run.err;
  EXPECT_EQ("The operation completed successfully.\n", run.out);

  os::RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, os::RegistryKey::open(os::RegRoot::LocalMachine,
                                                 L"SOFTWARE\\Added", os::KEY_READ, key));
  std::vector<os::RegValue> values;
  ASSERT_EQ(ERROR_SUCCESS, key.enumValues(values));
  // Exactly one value, so a case's switches never create a second value, such as a default value
  // beside a named one.
  ASSERT_EQ(1u, values.size());
  EXPECT_EQ(c.valueName, values[0].name);
  EXPECT_EQ(c.type, values[0].type);
  EXPECT_EQ(c.data, values[0].data);
}

// Stored forms traced from these cases. "/v" without "/d" stores an empty REG_SZ. "reg_dword"
// shows type names match regardless of case. 0x0102030405060708 is stored low byte first as
// 08..01. The "\0" separator in "a\0bc" splits it into "a" and "bc": a 00 00 00, b 00 c 00 00 00,
// then a final 00 00, 12 bytes in all. REG_NONE without "/d" stores no bytes.
INSTANTIATE_TEST_SUITE_P(
    Types, RegAdd,
    testing::Values(
        AddCase{"sz_default_type", {L"/v", L"S", L"/d", L"hello", L"/f"}, L"S", REG_SZ,
                utf16z(u"hello")},
        AddCase{"sz_empty", {L"/v", L"S"}, L"S", REG_SZ, utf16z(u"")},
        AddCase{"expand_sz", {L"/v", L"E", L"/t", L"REG_EXPAND_SZ", L"/d", L"%TMP%\\x"}, L"E",
                REG_EXPAND_SZ, utf16z(u"%TMP%\\x")},
        AddCase{"dword_decimal", {L"/v", L"D", L"/t", L"REG_DWORD", L"/d", L"10"}, L"D",
                REG_DWORD, Bytes{10, 0, 0, 0}},
        AddCase{"dword_hex", {L"/v", L"D", L"/t", L"reg_dword", L"/d", L"0xFFFFFFFF"}, L"D",
                REG_DWORD, Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
        AddCase{"qword", {L"/v", L"Q", L"/t", L"REG_QWORD", L"/d", L"0x0102030405060708"}, L"Q",
                REG_QWORD, Bytes{8, 7, 6, 5, 4, 3, 2, 1}},
        AddCase{"binary", {L"/v", L"B", L"/t", L"REG_BINARY", L"/d", L"00ABff"}, L"B",
                REG_BINARY, Bytes{0x00, 0xAB, 0xFF}},
        AddCase{"multi_sz", {L"/v", L"M", L"/t", L"REG_MULTI_SZ", L"/d", L"a\\0bc"}, L"M",
                REG_MULTI_SZ, Bytes{'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}},
        AddCase{"multi_sz_separator",
                {L"/v", L"M", L"/t", L"REG_MULTI_SZ", L"/s", L"#", L"/d", L"x#y"}, L"M",
                REG_MULTI_SZ, Bytes{'x', 0, 0, 0, 'y', 0, 0, 0, 0, 0}},
        AddCase{"none", {L"/v", L"N", L"/t", L"REG_NONE"}, L"N", REG_NONE, Bytes{}},
        AddCase{"default_value", {L"/ve", L"/d", L"def"}, L"", REG_SZ, utf16z(u"def")},
        AddCase{"unicode", {L"/v", L"\u00c4", L"/d", L"\u6f22\u5b57"}, L"\u00c4", REG_SZ,
                utf16z(u"\u6f22\u5b57")}),
    [](const testing::TestParamInfo<AddCase>& info) { return std::string(info.param.label); });

TEST(RegAddKeys, CreatesKeysAndOverwritesWithoutAsking) {
  skerry::test::TempMachineRoot root;
  // One call creates the key together with its missing parents A and A\B, and adds no value.
  ASSERT_EQ(0u, runTool(root, {L"reg", L"add", L"HKLM\\A\\B\\C"}).exitCode);
  os::RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS,
            os::RegistryKey::open(os::RegRoot::LocalMachine, L"A\\B\\C", os::KEY_READ, key));
  std::vector<os::RegValue> values;
  ASSERT_EQ(ERROR_SUCCESS, key.enumValues(values));
  EXPECT_TRUE(values.empty());

  // The second add names "v" and still overwrites "V", because value names match regardless of
  // case. Neither call passes "/f", so overwriting must not prompt.
  ASSERT_EQ(0u, runTool(root, {L"reg", L"add", L"HKLM\\A\\B\\C", L"/v", L"V", L"/t",
                               L"REG_DWORD", L"/d", L"1"}).exitCode);
  ASSERT_EQ(0u, runTool(root, {L"reg", L"add", L"HKLM\\A\\B\\C", L"/v", L"v", L"/t",
                               L"REG_DWORD", L"/d", L"2"}).exitCode);
  DWORD value = 0;
  EXPECT_EQ(ERROR_SUCCESS, key.queryDword(L"V", value));
  EXPECT_EQ(2u, value);
}

TEST(RegDelete, ValuesKeysAndAllValues) {
  skerry::test::TempMachineRoot root;
  // The imported fixture gives SOFTWARE\Fixture several values plus sub-keys Sub1 and Sub2, which
  // the steps below remove piece by piece.
  const std::string fixture = skerry::test::writeFixture(root);
  ASSERT_EQ(0u, runTool(root, {L"reg", L"import", widen(fixture)}).exitCode);
  os::RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, os::RegistryKey::open(os::RegRoot::LocalMachine, L"SOFTWARE\\Fixture",
                                                 os::KEY_READ, key));
  DWORD type = 0;

  // "COUNT" removes the value stored as "Count", because names match regardless of case.
  auto run = runTool(root, {L"reg", L"delete", L"HKLM\\SOFTWARE\\Fixture", L"/v", L"COUNT", L"/f"});
  EXPECT_EQ(0u, run.exitCode) << run.err;
  EXPECT_EQ("The operation completed successfully.\n", run.out);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.queryValue(L"Count", &type, nullptr, nullptr));

  // "/ve" deletes the default value and succeeds without "/f".
  ASSERT_EQ(0u, runTool(root, {L"reg", L"delete", L"HKLM\\SOFTWARE\\Fixture", L"/ve"}).exitCode);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.queryValue(L"", &type, nullptr, nullptr));

  ASSERT_EQ(0u, runTool(root, {L"reg", L"delete", L"HKLM\\SOFTWARE\\Fixture", L"/va", L"/f"}).exitCode);
  std::vector<os::RegValue> values;
  ASSERT_EQ(ERROR_SUCCESS, key.enumValues(values));
  EXPECT_TRUE(values.empty());
  std::vector<std::wstring> subKeys;
  ASSERT_EQ(ERROR_SUCCESS, key.enumSubKeys(subKeys));
  EXPECT_EQ(2u, subKeys.size()) << "/va leaves the sub-keys";

  ASSERT_EQ(0u, runTool(root, {L"reg", L"delete", L"HKLM\\SOFTWARE\\Fixture", L"/f"}).exitCode);
  // The handle opened before the delete now reports ERROR_KEY_DELETED, and Sub1 went with its
  // parent.
  EXPECT_EQ(ERROR_KEY_DELETED, key.enumValues(values));
  os::RegistryKey sub;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, os::RegistryKey::open(os::RegRoot::LocalMachine,
                                                        L"SOFTWARE\\Fixture\\Sub1", os::KEY_READ, sub));
}

struct ErrorCase {
  const char* label;
  std::vector<std::wstring> args;
  std::vector<std::string> errLines;
};

class RegErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(RegErrors, ExitOneWithTheMessage) {
  skerry::test::TempMachineRoot root;
  const std::string fixture = skerry::test::writeFixture(root);
  ASSERT_EQ(0u, runTool(root, {L"reg", L"import", widen(fixture)}).exitCode);
  // The fixture is imported first, so cases naming SOFTWARE\Fixture point at a key that exists and
  // only their value is missing.
  auto run = runTool(root, GetParam().args);
  EXPECT_EQ(1u, run.exitCode);
  // Errors go only to stderr and are compared line by line, so both the wording and the line split
  // matter.
  EXPECT_EQ("", run.out);
  EXPECT_EQ(GetParam().errLines, splitLines(run.err));
}

const std::vector<std::string> kNotFound = {
    "ERROR: The system was unable to find the specified registry key or value."};

// For example, syntax("ADD") gives "ERROR: Invalid syntax." followed by "Type \"REG ADD /?\" for
// usage.".
std::vector<std::string> syntax(const char* operation) {
  return {"ERROR: Invalid syntax.", std::string("Type \"REG ") + operation + " /?\" for usage."};
}

std::vector<std::string> keyName(const char* operation) {
  return {"ERROR: Invalid key name.",
          std::string("Type \"REG ") + operation + " /?\" for usage."};
}

// 4294967296 is 2^32, one past the largest DWORD. A remote path ("\\PC\...") and a bare root for
// delete both count as invalid key names. An unknown or missing operation points to the general
// "REG /?" help, not to an operation's help.
INSTANTIATE_TEST_SUITE_P(
    Failures, RegErrors,
    testing::Values(
        ErrorCase{"query_missing_key", {L"reg", L"query", L"HKLM\\Missing"}, kNotFound},
        ErrorCase{"query_missing_value",
                  {L"reg", L"query", L"HKLM\\SOFTWARE\\Fixture", L"/v", L"Missing"}, kNotFound},
        ErrorCase{"query_no_key", {L"reg", L"query"}, syntax("QUERY")},
        ErrorCase{"query_v_and_ve",
                  {L"reg", L"query", L"HKLM\\SOFTWARE", L"/v", L"a", L"/ve"}, syntax("QUERY")},
        ErrorCase{"query_unknown_switch", {L"reg", L"query", L"HKLM\\SOFTWARE", L"/x"},
                  syntax("QUERY")},
        ErrorCase{"query_bad_root", {L"reg", L"query", L"HKXX\\Foo"}, keyName("QUERY")},
        ErrorCase{"query_remote", {L"reg", L"query", L"\\\\PC\\HKLM\\Foo"}, keyName("QUERY")},
        ErrorCase{"add_bad_type",
                  {L"reg", L"add", L"HKLM\\X", L"/v", L"a", L"/t", L"REG_FOO"}, syntax("ADD")},
        ErrorCase{"add_bad_dword",
                  {L"reg", L"add", L"HKLM\\X", L"/v", L"a", L"/t", L"REG_DWORD", L"/d", L"abc"},
                  syntax("ADD")},
        ErrorCase{"add_dword_overflow",
                  {L"reg", L"add", L"HKLM\\X", L"/v", L"a", L"/t", L"REG_DWORD", L"/d",
                   L"4294967296"},
                  syntax("ADD")},
        ErrorCase{"add_bad_binary",
                  {L"reg", L"add", L"HKLM\\X", L"/v", L"a", L"/t", L"REG_BINARY", L"/d", L"0G"},
                  syntax("ADD")},
        ErrorCase{"add_value_missing_name", {L"reg", L"add", L"HKLM\\X", L"/v"}, syntax("ADD")},
        ErrorCase{"delete_missing_key", {L"reg", L"delete", L"HKLM\\Missing", L"/f"}, kNotFound},
        ErrorCase{"delete_missing_value",
                  {L"reg", L"delete", L"HKLM\\SOFTWARE\\Fixture", L"/v", L"Nope", L"/f"},
                  kNotFound},
        ErrorCase{"delete_root", {L"reg", L"delete", L"HKLM", L"/f"}, keyName("DELETE")},
        ErrorCase{"export_missing_key",
                  {L"reg", L"export", L"HKLM\\Missing", L"out.reg", L"/y"}, kNotFound},
        ErrorCase{"export_no_file", {L"reg", L"export", L"HKLM\\SOFTWARE"}, syntax("EXPORT")},
        ErrorCase{"import_missing_file",
                  {L"reg", L"import", L"/nonexistent/skerry/none.reg"},
                  {"ERROR: Error opening the file. There may be a disk or file system error."}},
        ErrorCase{"unknown_operation", {L"reg", L"compare"},
                  {"ERROR: Invalid syntax.", "Type \"REG /?\" for usage."}},
        ErrorCase{"no_operation", {L"reg"},
                  {"ERROR: Invalid syntax.", "Type \"REG /?\" for usage."}}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

}  // namespace
