// AT answers read with their framing: framed, unframed and echoed answers, final result codes,
// and the value readers that must take the information line, never the first bytes.
#include <gtest/gtest.h>

#include <string>

#include "service/modem/at_answer.h"

namespace modem {
namespace {

// One framing case: the raw answer, the command it answers, and the expected echo flag,
// information lines and final result.
struct FramingCase {
  const char* name;
  std::wstring answer;
  std::wstring command;
  bool echoed;
  std::vector<std::wstring> lines;
  AtFinal final;
};

class AtFraming : public testing::TestWithParam<FramingCase> {};

TEST_P(AtFraming, SplitsEchoInformationAndFinalResult) {
  const FramingCase& c = GetParam();
  // parseAtAnswer splits the answer into an echo flag, the information lines and a final result
  // code.
  const AtAnswer a = parseAtAnswer(c.answer, c.command);
  EXPECT_EQ(a.echoed, c.echoed);
  EXPECT_EQ(a.lines, c.lines);
  EXPECT_EQ(a.final, c.final);
}

// The cases pin down several rules. CRLF, bare LF and doubled CR all split lines. An echo is
// recognised in any case, and even with an empty command. "+CME ERROR" counts as Error. Blank
// lines are dropped, and trailing spaces are trimmed from both information and final lines. An
// answer with no final line gives None.
INSTANTIATE_TEST_SUITE_P(
    Answers, AtFraming,
    testing::Values(
        FramingCase{"Framed", L"\r\n+CCID: 8901\r\n\r\nOK\r\n", L"AT+CCID\r\n", false, {L"+CCID: 8901"}, AtFinal::Ok},
        FramingCase{"Unframed", L"+CCID: 8901\r\nOK", L"AT+CCID\r\n", false, {L"+CCID: 8901"}, AtFinal::Ok},
        FramingCase{"BareNewlines", L"+CCID: 8901\nOK\n", L"AT+CCID\r\n", false, {L"+CCID: 8901"}, AtFinal::Ok},
        FramingCase{"Echoed", L"AT+CCID\r\r\n+CCID: 8901\r\n\r\nOK\r\n", L"AT+CCID\r\n", true, {L"+CCID: 8901"},
                    AtFinal::Ok},
        FramingCase{"EchoOtherCase", L"at+ccid\r\n+CCID: 1\r\nOK\r\n", L"AT+CCID\r\n", true, {L"+CCID: 1"}, AtFinal::Ok},
        FramingCase{"EchoUnknownCommand", L"AT+X\r\n\r\n1\r\n\r\nOK\r\n", L"", true, {L"1"}, AtFinal::Ok},
        FramingCase{"Error", L"\r\nERROR\r\n", L"AT+CIMI\r\n", false, {}, AtFinal::Error},
        FramingCase{"CmeError", L"\r\n+CME ERROR: 10\r\n", L"AT+CIMI\r\n", false, {}, AtFinal::Error},
        FramingCase{"NoFinal", L"\r\n+CCID: 8901\r\n", L"AT+CCID\r\n", false, {L"+CCID: 8901"}, AtFinal::None},
        FramingCase{"TwoLines", L"\r\na\r\n\r\nb\r\n\r\nOK\r\n", L"AT+Y\r\n", false, {L"a", L"b"}, AtFinal::Ok},
        FramingCase{"Empty", L"", L"AT\r\n", false, {}, AtFinal::None},
        FramingCase{"OnlyOk", L"\r\nOK\r\n", L"AT\r\n", false, {}, AtFinal::Ok},
        FramingCase{"TrailingBlanks", L"\r\n001010123456789  \r\n\r\nOK \r\n", L"at+cimi\r\n", false,
                    {L"001010123456789"}, AtFinal::Ok}),
    [](const testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

// The ICCID is the information line with its "+CCID:" prefix and all spaces removed. A bare line
// of digits is accepted too, and an echo is skipped.
TEST(AtValues, IccidComesFromTheInformationLineWithoutSpaces) {
  const std::wstring framed = L"\r\n+CCID: 8901 4103 2111 1851 0720\r\n\r\nOK\r\n";
  EXPECT_EQ(iccidOf(parseAtAnswer(framed, L"AT+CCID\r\n")), L"89014103211118510720");
  const std::wstring echoed = L"AT+CCID\r\r\n+CCID: 89014103211118510720\r\n\r\nOK\r\n";
  EXPECT_EQ(iccidOf(parseAtAnswer(echoed, L"AT+CCID\r\n")), L"89014103211118510720");
  EXPECT_EQ(iccidOf(parseAtAnswer(L"89014103211118510720\r\nOK\r\n", L"AT+CCID\r\n")), L"89014103211118510720");
}

// No value comes back when the answer ends in ERROR, has no final line, or has only blanks after
// the prefix.
TEST(AtValues, IccidNeedsOk) {
  EXPECT_FALSE(iccidOf(parseAtAnswer(L"\r\n+CCID: 8901\r\n\r\nERROR\r\n", L"AT+CCID\r\n")));
  EXPECT_FALSE(iccidOf(parseAtAnswer(L"\r\n+CCID: 8901\r\n", L"AT+CCID\r\n")));
  EXPECT_FALSE(iccidOf(parseAtAnswer(L"\r\n+CCID:   \r\n\r\nOK\r\n", L"AT+CCID\r\n")));
}

// The IMSI is the whole information line, found the same way whether or not the command was echoed
// in lower case.
TEST(AtValues, ImsiIsTheInformationLine) {
  EXPECT_EQ(imsiOf(parseAtAnswer(L"\r\n310410123456789\r\n\r\nOK\r\n", L"at+cimi\r\n")), L"310410123456789");
  EXPECT_EQ(imsiOf(parseAtAnswer(L"at+cimi\r\n310410123456789\r\nOK\r\n", L"at+cimi\r\n")), L"310410123456789");
  EXPECT_FALSE(imsiOf(parseAtAnswer(L"\r\nERROR\r\n", L"at+cimi\r\n")));
}

// Command 176 on file 28589 returns administrative data. Only a quoted value containing 3 or 2
// gives a length, 6 or 5 respectively. A 1, or an ERROR answer, gives 0.
TEST(AtValues, MncLengthFromAdministrativeData) {
  const std::wstring cmd = L"at+crsm=176,28589,0,0,4\r\n";
  EXPECT_EQ(mccMncLengthOf(parseAtAnswer(L"\r\n+CRSM: 144,0,\"00000003\"\r\n\r\nOK\r\n", cmd)), 6);
  EXPECT_EQ(mccMncLengthOf(parseAtAnswer(L"\r\n+CRSM: 144,0,\"00000002\"\r\n\r\nOK\r\n", cmd)), 5);
  // Both: the test for 3 comes first.
  EXPECT_EQ(mccMncLengthOf(parseAtAnswer(L"\r\n+CRSM: \"2\",\"3\"\r\n\r\nOK\r\n", cmd)), 6);
  EXPECT_EQ(mccMncLengthOf(parseAtAnswer(L"\r\n+CRSM: 144,0,\"00000001\"\r\n\r\nOK\r\n", cmd)), 0);
  EXPECT_EQ(mccMncLengthOf(parseAtAnswer(L"\r\n+CRSM: 144,0,\"00000003\"\r\n\r\nERROR\r\n", cmd)), 0);
}

// quotedValue needs the key in the information lines and then returns the first quoted text found
// there. The echo's own quotes are never used.
TEST(AtValues, QuotedValueIsTheFirstQuotedTextOfTheInformation) {
  const AtAnswer a = parseAtAnswer(L"\r\n+GTTASARVER: \"TAS_1.2\"\r\n\r\nOK\r\n", L"at+gttasver?\r\n");
  EXPECT_EQ(quotedValue(a, L"GTTASARVER"), L"TAS_1.2");
  EXPECT_FALSE(quotedValue(a, L"BODYSARVER"));
  // A key after the first quoted value still gives the first quoted value.
  const AtAnswer late = parseAtAnswer(L"\r\n\"first\" KEY \"second\"\r\n\r\nOK\r\n", L"AT+Z\r\n");
  EXPECT_EQ(quotedValue(late, L"KEY"), L"first");
  // The echo's quotes are not the value's.
  const AtAnswer echoed =
      parseAtAnswer(L"AT+ESBP=7,\"SBP_HPUE\"\r\r\n+ESBP: \"1\"\r\n\r\nOK\r\n", L"AT+ESBP=7,\"SBP_HPUE\"\r\n");
  EXPECT_EQ(quotedValue(echoed, L"ESBP"), L"1");
  // An empty quoted value, an unclosed quote and an ERROR answer all give no value.
  EXPECT_FALSE(quotedValue(parseAtAnswer(L"\r\n+K: \"\"\r\n\r\nOK\r\n"), L"K"));
  EXPECT_FALSE(quotedValue(parseAtAnswer(L"\r\n+K: \"x\r\n\r\nOK\r\n"), L"K"));
  EXPECT_FALSE(quotedValue(parseAtAnswer(L"\r\n+K: \"x\"\r\n\r\nERROR\r\n"), L"K"));
}

}  // namespace
}  // namespace modem
