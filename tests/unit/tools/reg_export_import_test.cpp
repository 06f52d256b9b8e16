// "reg export" writes what reg.exe writes; "reg import" reads it back (and the UTF-8 forms),
// and refuses a malformed file whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "os/registry.h"
#include "tests/support/machine_root.h"
#include "tests/unit/tools/reg_fixture.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using os::RegistryKey;
using os::RegRoot;
using skerry::test::runTool;
using skerry::test::splitLines;
using skerry::test::widen;

// Everything below a key, as "path|name|type|hex data" lines, for whole-tree comparisons.
void dumpTree(RegRoot root, const std::wstring& path, std::vector<std::string>& out) {
  // ASSERT_* in this void helper returns from the current recursive call only; the caller's test
  // still fails.
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(root, path, os::KEY_READ, key));
  std::vector<os::RegValue> values;
  std::vector<std::wstring> subKeys;
  ASSERT_EQ(ERROR_SUCCESS, key.enumValues(values));
  ASSERT_EQ(ERROR_SUCCESS, key.enumSubKeys(subKeys));
  out.push_back("key " + text::wideToUtf8(key.path()));
  for (const os::RegValue& value : values) {
    // Example line: value "Count" (REG_DWORD, type 4) holding 10 under SOFTWARE\Fixture gives
    // "SOFTWARE\Fixture|Count|4|0a000000".
    std::string line = text::wideToUtf8(path + L"|" + value.name) + "|" +
                       std::to_string(value.type) + "|";
    // Each byte becomes two lowercase hex digits, high nibble first.
    for (std::uint8_t byte : value.data) line += "0123456789abcdef"[byte >> 4], line += "0123456789abcdef"[byte & 15];
    out.push_back(line);
  }
  // Recursion follows the order enumSubKeys returns, so two dumps compare equal only if both trees
  // enumerate in the same order.
  for (const std::wstring& sub : subKeys) dumpTree(root, path + L"\\" + sub, out);
}

std::vector<std::string> treeOf(const std::wstring& path) {
  std::vector<std::string> out;
  dumpTree(RegRoot::LocalMachine, path, out);
  return out;
}

// The lines of a UTF-16LE file with BOM, split at CRLF; fails on a bare LF.
std::vector<std::wstring> utf16Lines(const std::string& bytes) {
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2));
  std::u16string units;
  // Pairs bytes into units, low byte first; an odd trailing byte is dropped.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  std::wstring text = text::utf16ToWide(units);
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  // Every line must end in CRLF, so a file whose last text has no CRLF fails the expectation and
  // stops the split there.
  while (start < text.size()) {
    std::size_t end = text.find(L"\r\n", start);
    EXPECT_NE(std::wstring::npos, end) << "every line ends with CRLF";
    if (end == std::wstring::npos) break;
    std::wstring line = text.substr(start, end - start);
    EXPECT_EQ(std::wstring::npos, line.find(L'\n')) << "no bare line feeds";
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

TEST(RegExport, WritesTheEditorFormat) {
  skerry::test::TempMachineRoot root;
  const std::string fixture = skerry::test::writeFixture(root);
  ASSERT_EQ(0u, runTool(root, {L"reg", L"import", widen(fixture)}).exitCode);
  const std::string out = root.hostPath("export.reg");
  auto run = runTool(root, {L"reg", L"export", L"HKLM\\SOFTWARE\\Fixture", widen(out), L"/y"});
  ASSERT_EQ(0u, run.exitCode) << run.err;
  EXPECT_EQ("The operation completed successfully.\n", run.out);

  // Each key block ends with a blank line. Strings escape quotes and backslashes. Other types
  // appear as hex(n) with their type number: b for REG_QWORD, 7 for REG_MULTI_SZ, 2 for
  // REG_EXPAND_SZ. A DWORD is written as eight hex digits.
  const std::vector<std::wstring> expected = {
      L"Windows Registry Editor Version 5.00",
      L"",
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture]",
      L"@=\"default text\"",
      L"\"Big\"=hex(b):ef,cd,ab,89,67,45,23,01",
      L"\"Blob\"=hex:00,01,ab,ff",
      L"\"Count\"=dword:0000000a",
      L"\"List\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00",
      L"\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\",
      L"  16,17,18,19",
      L"\"Name\"=\"Skerry \\\"quoted\\\" C:\\\\path\"",
      L"\"Path\"=hex(2):25,00,54,00,4d,00,50,00,25,00,00,00",
      L"",
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub1]",
      L"\"Inner\"=dword:00000001",
      L"",
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub2]",
      L"",
  };
  EXPECT_EQ(expected, utf16Lines(skerry::test::readTextFile(out)));
}

TEST(RegExport, LongHexWrapsLikeTheEditor) {
  skerry::test::TempMachineRoot root;
  {
    // The braces close this handle before the tool runs.
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(RegRoot::LocalMachine, L"Wrap",
                                                 os::KEY_ALL_ACCESS, key));
    Bytes data(60);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(ERROR_SUCCESS, key.setValue(L"Binary", REG_BINARY, data.data(), 60));
  }
  const std::string out = root.hostPath("wrap.reg");
  ASSERT_EQ(0u, runTool(root, {L"reg", L"export", L"HKLM\\Wrap", widen(out)}).exitCode);
  std::vector<std::wstring> lines = utf16Lines(skerry::test::readTextFile(out));
  // The file needs at least seven lines: the header, a blank line, the key, three lines for the
  // value, and a blank line.
  ASSERT_GE(lines.size(), 7u);
  // 80 columns at most, the trailing backslash included; continuation lines start with two
  // spaces.
  EXPECT_EQ(L"\"Binary\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\",
            lines[3]);
  EXPECT_EQ(L"  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\",
            lines[4]);
  EXPECT_EQ(L"  2f,30,31,32,33,34,35,36,37,38,39,3a,3b", lines[5]);
}

TEST(RegExportImport, RoundTripIntoAFreshRootKeepsEveryValue) {
  std::string file;
  std::vector<std::string> before;
  skerry::test::TempMachineRoot first;
  {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(RegRoot::LocalMachine, L"SOFTWARE\\Trip",
                                                 os::KEY_ALL_ACCESS, key));
    // Values picked for edge cases: the default value, quotes and backslashes with non-ASCII text,
    // an empty string, CRLF inside a string, and a REG_SZ of 4 bytes with no terminator. The
    // expand string is "%TMP%" as 6 units = 12 bytes. A 300-byte binary wraps over several lines.
    // There are also empty binary and REG_NONE values, the unknown type 0x1234, and a DWORD of
    // only 3 bytes.
    ASSERT_EQ(ERROR_SUCCESS, key.setString(L"", L"default"));
    ASSERT_EQ(ERROR_SUCCESS, key.setString(L"Plain", L"a \"quoted\" back\\slash \u00e9\u6f22"));
    ASSERT_EQ(ERROR_SUCCESS, key.setString(L"Empty", L""));
    ASSERT_EQ(ERROR_SUCCESS, key.setString(L"Lines", L"one\r\ntwo"));
    const std::uint8_t unterminated[] = {'a', 0, 'b', 0};
    ASSERT_EQ(ERROR_SUCCESS, key.setValue(L"Unterminated", REG_SZ, unterminated, 4));
    ASSERT_EQ(ERROR_SUCCESS, key.setValue(L"Expand", REG_EXPAND_SZ,
                                          os::regStringBytes(L"%TMP%").data(), 12));
    ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"Dword", 0xDEADBEEF));
    ASSERT_EQ(ERROR_SUCCESS, key.setQword(L"Qword", 0x1122334455667788ULL));
    ASSERT_EQ(ERROR_SUCCESS, key.setMultiString(L"Multi", {L"x", L"yy", L"zzz"}));
    Bytes big(300);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(ERROR_SUCCESS, key.setValue(L"BigBinary", REG_BINARY, big.data(), 300));
    ASSERT_EQ(ERROR_SUCCESS, key.setValue(L"EmptyBinary", REG_BINARY, nullptr, 0));
    ASSERT_EQ(ERROR_SUCCESS, key.setValue(L"None", REG_NONE, nullptr, 0));
    const std::uint8_t odd[] = {1, 2, 3};
    ASSERT_EQ(ERROR_SUCCESS, key.setValue(L"OddType", 0x1234, odd, 3));
    ASSERT_EQ(ERROR_SUCCESS, key.setValue(L"ShortDword", REG_DWORD, odd, 3));
    RegistryKey sub;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(RegRoot::LocalMachine,
                                                 L"SOFTWARE\\Trip\\Deep\\Deeper (x86)",
                                                 os::KEY_ALL_ACCESS, sub));
    ASSERT_EQ(ERROR_SUCCESS, sub.setDword(L"Inner", 5));
  }
  // Snapshot of the tree before export. Equality after import demands the same types and raw
  // bytes, so the file must carry the odd forms, such as the short DWORD and the unterminated
  // string, back byte for byte.
  before = treeOf(L"SOFTWARE\\Trip");
  file = first.hostPath("trip.reg");
  auto exported = runTool(first, {L"reg", L"export", L"HKLM\\SOFTWARE\\Trip", widen(file)});
  ASSERT_EQ(0u, exported.exitCode) << exported.err;

  skerry::test::TempMachineRoot second;
  auto imported = runTool(second, {L"reg", L"import", widen(file)});
  ASSERT_EQ(0u, imported.exitCode) << imported.err;
  EXPECT_EQ("The operation completed successfully.\n", imported.out);
  EXPECT_EQ(before, treeOf(L"SOFTWARE\\Trip"));
}

struct ImportCase {
  const char* label;
  // Turns the CRLF-joined fixture text into the bytes of one file encoding.
  std::function<std::string(const std::wstring&)> encode;
};

class RegImportEncodings : public testing::TestWithParam<ImportCase> {};

TEST_P(RegImportEncodings, ReadsTheFixture) {
  skerry::test::TempMachineRoot root;
  const std::string path = root.hostPath("encoded.reg");
  skerry::test::writeTextFile(path,
                              GetParam().encode(skerry::test::joinCrlf(skerry::test::fixtureLines())));
  auto run = runTool(root, {L"reg", L"import", widen(path)});
  ASSERT_EQ(0u, run.exitCode) << run.err;

  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(RegRoot::LocalMachine, L"SOFTWARE\\Fixture",
                                             os::KEY_READ, key));
  std::wstring text;
  DWORD dword = 0;
  QWORD qword = 0;
  std::vector<std::wstring> multi;
  EXPECT_EQ(ERROR_SUCCESS, key.queryString(L"Name", text));
  EXPECT_EQ(L"Skerry \"quoted\" C:\\path", text);
  EXPECT_EQ(ERROR_SUCCESS, key.queryDword(L"Count", dword));
  EXPECT_EQ(10u, dword);
  EXPECT_EQ(ERROR_SUCCESS, key.queryQword(L"Big", qword));
  EXPECT_EQ(0x0123456789abcdefULL, qword);
  EXPECT_EQ(ERROR_SUCCESS, key.queryMultiString(L"List", multi));
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"bc"}), multi);
  DWORD type = 0, size = 0;
  EXPECT_EQ(ERROR_SUCCESS, key.queryValue(L"Long", &type, nullptr, &size));
  // "Long" spans a continuation line in the fixture and must arrive as all 26 bytes, 0x00 through
  // 0x19.
  EXPECT_EQ(26u, size);
  EXPECT_EQ(ERROR_SUCCESS, key.queryValue(L"Path", &type, nullptr, &size));
  EXPECT_EQ(static_cast<DWORD>(REG_EXPAND_SZ), type);
  RegistryKey sub2;
  EXPECT_EQ(ERROR_SUCCESS, RegistryKey::open(RegRoot::LocalMachine, L"SOFTWARE\\Fixture\\Sub2",
                                             os::KEY_READ, sub2));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, RegImportEncodings,
    testing::Values(
        ImportCase{"utf16le_bom", [](const std::wstring& t) { return skerry::test::utf16leBom(t); }},
        ImportCase{"utf8", [](const std::wstring& t) { return text::wideToUtf8(t); }},
        ImportCase{"utf8_bom",
                   [](const std::wstring& t) { return "\xEF\xBB\xBF" + text::wideToUtf8(t); }},
        ImportCase{"utf8_lf_only",
                   [](const std::wstring& t) {
                     // Strips every CR, so each line ends in a bare LF; import must accept that
                     // form in UTF-8.
                     std::string s = text::wideToUtf8(t), out;
                     for (char c : s)
                       if (c != '\r') out += c;
                     return out;
                   }}),
    [](const testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.label); });

TEST(RegImport, DeletesKeysAndValues) {
  skerry::test::TempMachineRoot root;
  const std::string fixture = skerry::test::writeFixture(root);
  ASSERT_EQ(0u, runTool(root, {L"reg", L"import", widen(fixture)}).exitCode);
  const std::string path = root.hostPath("delete.reg");
  // "[-key]" deletes a key, and "[-...NeverThere]" shows a missing key is no error. "\"Count\"=-"
  // and "@=-" delete a value and the default value, a missing value is likewise ignored, and the
  // same file can also add "Added".
  skerry::test::writeTextFile(path, skerry::test::utf16leBom(skerry::test::joinCrlf({
                                        L"Windows Registry Editor Version 5.00",
                                        L"",
                                        L"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub1]",
                                        L"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\NeverThere]",
                                        L"",
                                        L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture]",
                                        L"\"Count\"=-",
                                        L"@=-",
                                        L"\"NeverThere\"=-",
                                        L"\"Added\"=dword:ffffffff",
                                    })));
  auto run = runTool(root, {L"reg", L"import", widen(path)});
  ASSERT_EQ(0u, run.exitCode) << run.err;
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(RegRoot::LocalMachine, L"SOFTWARE\\Fixture",
                                             os::KEY_READ, key));
  DWORD value = 0;
  std::wstring text;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.queryDword(L"Count", value));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.queryString(L"", text));
  EXPECT_EQ(ERROR_SUCCESS, key.queryDword(L"Added", value));
  EXPECT_EQ(0xFFFFFFFFu, value);
  std::vector<std::wstring> subKeys;
  ASSERT_EQ(ERROR_SUCCESS, key.enumSubKeys(subKeys));
  // Only Sub1 was deleted, so Sub2 remains as the single sub-key.
  EXPECT_EQ((std::vector<std::wstring>{L"Sub2"}), subKeys);
}

struct MalformedCase {
  const char* label;
  std::vector<std::wstring> lines;
  int badLine;  // 0: the file as a whole
};

class RegImportMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(RegImportMalformed, ChangesNothingAndSaysWhere) {
  skerry::test::TempMachineRoot root;
  const std::string path = root.hostPath("bad.reg");
  skerry::test::writeTextFile(path, skerry::test::utf16leBom(skerry::test::joinCrlf(GetParam().lines)));
  auto run = runTool(root, {L"reg", L"import", widen(path)});
  EXPECT_EQ(1u, run.exitCode);
  EXPECT_EQ("", run.out);
  // rfind(..., 0) == 0 means stderr begins with this text.
  ASSERT_EQ(0u, run.err.rfind("ERROR: The file is not a valid registry script", 0)) << run.err;
  // Script lines count from 1, header included. In "bad_dword" the fifth line "\"B\"=dword:xyz" is
  // the bad one, yet the valid key and "A" before it must not be applied either.
  if (GetParam().badLine > 0) {
    EXPECT_NE(std::string::npos, run.err.find("(line " + std::to_string(GetParam().badLine) + ")"))
        << run.err;
  }
  RegistryKey key;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegistryKey::open(RegRoot::LocalMachine, L"SOFTWARE\\Good",
                                                    os::KEY_READ, key))
      << "lines before the bad one were not applied either";
}

const wchar_t* const kHeader = L"Windows Registry Editor Version 5.00";

// "dword_too_long" has 9 hex digits, one more than a DWORD holds. "bad_hex_continued" reports the
// third line, where the value starts, not the continuation holding "0g". An empty file gives no
// line number, and "REGEDIT4" fails at the first line as a header.
INSTANTIATE_TEST_SUITE_P(
    Files, RegImportMalformed,
    testing::Values(
        MalformedCase{"no_header", {L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]"}, 1},
        MalformedCase{"old_header", {L"REGEDIT4", L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]"}, 1},
        MalformedCase{"empty", {}, 0},
        MalformedCase{"bad_dword",
                      {kHeader, L"", L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]", L"\"A\"=dword:1",
                       L"\"B\"=dword:xyz"},
                      5},
        MalformedCase{"dword_too_long",
                      {kHeader, L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]", L"\"A\"=dword:123456789"},
                      3},
        MalformedCase{"unclosed_key",
                      {kHeader, L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]", L"\"A\"=\"x\"",
                       L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other"},
                      4},
        MalformedCase{"bad_root", {kHeader, L"[HKEY_NOWHERE\\SOFTWARE\\Good]"}, 2},
        MalformedCase{"value_before_key", {kHeader, L"\"A\"=\"x\""}, 2},
        MalformedCase{"unclosed_string",
                      {kHeader, L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]", L"\"A\"=\"x"}, 3},
        MalformedCase{"bad_hex",
                      {kHeader, L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]", L"\"A\"=hex:01,zz"}, 3},
        MalformedCase{"bad_hex_continued",
                      {kHeader, L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]", L"\"A\"=hex:01,02,\\",
                       L"  03,0g"},
                      3},
        MalformedCase{"unknown_data", {kHeader, L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]",
                                       L"\"A\"=str:\"x\""},
                      3},
        MalformedCase{"stray_text", {kHeader, L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]", L"junk"},
                      3},
        MalformedCase{"delete_root", {kHeader, L"[-HKEY_LOCAL_MACHINE]"}, 2}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.label); });

}  // namespace
