/*
 * Checks the wide-string command-line splitter against a table of raw lines and the argument
 * vectors they must give, program name first. It also checks that quoting each argument and
 * splitting the joined line gives the arguments back unchanged. Each table row runs as its own
 * parameterised case. A failing row prints its input converted to UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "os/service_command_line.h"

namespace {

// One row: the raw line and the arguments the split must return, the program name first.
struct SplitCase {
  const wchar_t* commandLine;
  std::vector<std::wstring> arguments;
};

class SplitCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, SplitsAsWindowsDoes) {
  EXPECT_EQ(os::splitCommandLine(GetParam().commandLine), GetParam().arguments)
      << text::wideToUtf8(GetParam().commandLine);
}

// Empty and all-blank lines give no arguments at all, not one empty program name. The backslash
// rows follow one rule: 2n backslashes before a quote become n and the quote opens or closes
// quoting, while 2n+1 become n and a literal quote. Backslashes that are not before a quote stay
// as they are. Inside quotes, a doubled quote gives one literal quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLine,
    ::testing::Values(
        SplitCase{L"", {}},
        SplitCase{L"   \t ", {}},
        SplitCase{L"C:\\svc.exe", {L"C:\\svc.exe"}},
        // A quoted program keeps blanks and its trailing backslash; no escapes apply in it.
        SplitCase{L"\"C:\\Program Files\\Skerry\\svc.exe\" -k",
                  {L"C:\\Program Files\\Skerry\\svc.exe", L"-k"}},
        SplitCase{L"\"C:\\dir\\\" next", {L"C:\\dir\\", L"next"}},
        // Unquoted, the program ends at the first blank: never a guess at a longer path.
        SplitCase{L"C:\\Program Files\\Skerry\\svc.exe arg",
                  {L"C:\\Program", L"Files\\Skerry\\svc.exe", L"arg"}},
        SplitCase{L"p a\tb   c", {L"p", L"a", L"b", L"c"}},
        SplitCase{L"p \"a b\" c", {L"p", L"a b", L"c"}},
        SplitCase{L"p a\\\\b", {L"p", L"a\\\\b"}},
        SplitCase{L"p a\\\"b", {L"p", L"a\"b"}},
        SplitCase{L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},
        SplitCase{L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},
        SplitCase{L"p \"\"", {L"p", L""}},
        SplitCase{L"p \"a\"\"b\"", {L"p", L"a\"b"}},
        SplitCase{L"p x\"y z\"w", {L"p", L"xy zw"}}));

// Joins a program name and each quoted argument with single blanks. The split must then return the
// program and every argument unchanged, including the empty one, the tab, the embedded quote and
// the trailing backslashes.
TEST(QuoteCommandLineArgument, RoundTripsThroughTheSplit) {
  const std::vector<std::wstring> arguments = {
      L"plain", L"with blank", L"", L"tab\there", L"quote\"inside", L"trailing\\",
      L"blank and trailing\\", L"back\\\\\"slashes", L"C:\\Program Files\\x"};
  std::wstring line = L"program";
  for (const auto& argument : arguments) line += L" " + os::quoteCommandLineArgument(argument);
  std::vector<std::wstring> expected = {L"program"};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(os::splitCommandLine(line), expected);
  // An argument that needs no quotes stays bare, and one with a blank is wrapped in quotes.
  EXPECT_EQ(os::quoteCommandLineArgument(L"plain"), L"plain");
  EXPECT_EQ(os::quoteCommandLineArgument(L"a b"), L"\"a b\"");
}

}  // namespace
