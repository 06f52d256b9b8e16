// The AT tunnel against the simulated modem: the command as the modem received it, framed and
// echoed answers, "OK" required, value extraction, empty, one-byte and failing answers, the
// time-out, and a missing modem.
#include <gtest/gtest.h>

#include <string>

#include "service/modem/at_tunnel.h"
#include "tests/unit/service_modem/modem_fixture.h"

namespace skerry::test {
namespace {

namespace id = mbim::identity;

using AtTunnel = ModemTest;

// The command is sent as one Set with cid 1 on the AT tunnel service, and its payload is the
// command's characters as single bytes. The answer comes back with all its framing intact.
TEST_F(AtTunnel, SendsTheCommandBytesAndReturnsTheWholeAnswer) {
  modem.clearCommands();
  std::wstring answer;
  ASSERT_EQ(SendAtCommand(L"AT+CCID\r\n", answer), S_OK);
  EXPECT_EQ(answer, L"\r\n+CCID: 89014103211118510720\r\n\r\nOK\r\n");
  const auto sent = received(id::kServiceAtTunnel);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, mbim::CommandType::Set);
  EXPECT_EQ(sent[0].cid, 1u);
  EXPECT_EQ(std::string(sent[0].payload.begin(), sent[0].payload.end()), "AT+CCID\r\n");
}

TEST_F(AtTunnel, TracesTheCommandAndEntryAndExit) {
  TraceCapture capture;
  std::wstring answer;
  ASSERT_EQ(SendAtCommand(L"at+cimi\r\n", answer), S_OK);
  settle(capture);
  EXPECT_TRUE(capture.contains("VEXEL_ATTUNNEL_MBIM_Extension : ++\n"));
  // The command line traced keeps the command's own CRLF, followed by the trace's newline.
  EXPECT_TRUE(capture.contains("VEXEL_ATTUNNEL_MBIM_Extension : AT command: at+cimi\r\n\n"));
  EXPECT_TRUE(capture.contains("VEXEL_ATTUNNEL_MBIM_Extension : --\n"));
}

TEST_F(AtTunnel, OneByteAnswerIsOneCharacter) {
  model->overrideAtAnswer("AT+ONE", "1");
  wchar_t response[kAtResponseChars];
  // The buffer is filled with 'x' first, so the check shows that a terminator is written right
  // after the one-character answer.
  std::fill(std::begin(response), std::end(response), L'x');
  ASSERT_EQ(VEXEL_ATTUNNEL_MBIM_Extension(L"AT+ONE\r\n", response), S_OK);
  EXPECT_EQ(std::wstring(response), L"1");
}

TEST_F(AtTunnel, HighBytesAreWidenedOneByOne) {
  model->overrideAtAnswer("AT+HIGH", std::string("\r\n\xE9\xFF\r\n\r\nOK\r\n"));
  std::wstring answer;
  ASSERT_EQ(SendAtCommand(L"AT+HIGH\r\n", answer), S_OK);
  // Each answer byte becomes the wide character of the same value, so 0xE9 becomes U+00E9, with no
  // multibyte decoding.
  EXPECT_EQ(answer, std::wstring(L"\r\n\u00E9\u00FF\r\n\r\nOK\r\n"));
}

TEST_F(AtTunnel, FullLengthAnswerKeepsItsTerminator) {
  // An answer exactly kAtAnswerBytes long must come back whole and still be terminated inside the
  // kAtResponseChars buffer.
  model->overrideAtAnswer("AT+LONG", std::string(kAtAnswerBytes, 'A'));
  std::wstring buffer(kAtResponseChars, L'x');
  ASSERT_EQ(VEXEL_ATTUNNEL_MBIM_Extension(L"AT+LONG\r\n", buffer.data()), S_OK);
  EXPECT_EQ(std::wstring(buffer.c_str()).size(), kAtAnswerBytes);
}

TEST_F(AtTunnel, EmptyAnswerIsOutOfMemoryWithItsLine) {
  model->overrideAtAnswer("AT+EMPTY", "");
  TraceCapture capture;
  std::wstring answer;
  // A zero-length answer is reported as E_OUTOFMEMORY and traced with its length.
  EXPECT_EQ(SendAtCommand(L"AT+EMPTY\r\n", answer), E_OUTOFMEMORY);
  EXPECT_TRUE(capture.waitFor("VEXEL_ATTUNNEL_MBIM_Extension : SetCommand ulResponseLength is INVILED: 0\n"));
}

TEST_F(AtTunnel, FailingCompletionIsReturnedWithoutRetry) {
  sim::Fault fault;
  fault.kind = sim::FaultKind::Fail;
  fault.service = serviceUuid(id::kServiceAtTunnel);
  modem.injectFault(fault);
  modem.clearCommands();
  std::wstring answer;
  EXPECT_EQ(SendAtCommand(L"AT+CCID\r\n", answer), os::mbn::E_MBN_FAILURE);
  // Exactly one command reaches the modem, so a failed completion is returned without a retry.
  EXPECT_EQ(received(id::kServiceAtTunnel).size(), 1u);
}

TEST_F(AtTunnel, TooLongCommandIsNotSent) {
  modem.clearCommands();
  std::wstring answer;
  // A command one character over kAtCommandBytes is refused with E_INVALIDARG before anything
  // reaches the modem.
  EXPECT_EQ(SendAtCommand(std::wstring(kAtCommandBytes + 1, L'A'), answer), E_INVALIDARG);
  EXPECT_TRUE(received(id::kServiceAtTunnel).empty());
}

// One value case. It sets whether the modem echoes, an optional replacement answer, the command,
// the key, and the expected value, where the empty string means no value.
struct ValueCase {
  const char* name;
  bool echo;
  const char* overrideAnswer;  // null: the model's own answer
  const wchar_t* command;
  const wchar_t* key;
  const wchar_t* expected;
};

class AtValue : public ModemTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(AtValue, ExtractsTheQuotedValueOfAnOkAnswer) {
  const ValueCase& c = GetParam();
  model->update([&](sim::vendor::VendorState& s) { s.echo = c.echo; });
  // The replacement is registered in upper case, yet the cases expect it to answer the lower-case
  // command.
  if (c.overrideAnswer != nullptr) model->overrideAtAnswer("AT+GTTASVER?", c.overrideAnswer);
  EXPECT_EQ(getAtcmdRespValue(c.command, c.key), c.expected);
}

// Every failure, whether no OK, ERROR, a missing key, empty quotes or an unknown command, must
// come back as the empty string.
INSTANTIATE_TEST_SUITE_P(
    Answers, AtValue,
    testing::Values(
        ValueCase{"Framed", false, nullptr, L"at+gttasver?\r\n", L"GTTASARVER", L"TAS_V1.0.3"},
        ValueCase{"Echoed", true, nullptr, L"at+gttasver?\r\n", L"GTTASARVER", L"TAS_V1.0.3"},
        ValueCase{"BodySar", false, nullptr, L"at+bodysarver?\r\n", L"BODYSARVER", L"BODYSAR_V2.1"},
        ValueCase{"Unframed", false, "+GTTASARVER: \"U1\"\r\nOK", L"at+gttasver?\r\n", L"GTTASARVER", L"U1"},
        ValueCase{"NoOk", false, "\r\n+GTTASARVER: \"U1\"\r\n", L"at+gttasver?\r\n", L"GTTASARVER", L""},
        ValueCase{"Error", false, "\r\n+GTTASARVER: \"U1\"\r\n\r\nERROR\r\n", L"at+gttasver?\r\n", L"GTTASARVER",
                  L""},
        ValueCase{"KeyMissing", false, nullptr, L"at+gttasver?\r\n", L"BODYSARVER", L""},
        ValueCase{"KeyAfterFirstQuote", false, "\r\n\"first\" GTTASARVER \"second\"\r\n\r\nOK\r\n", L"at+gttasver?\r\n",
                  L"GTTASARVER", L"first"},
        ValueCase{"EmptyQuotes", false, "\r\n+GTTASARVER: \"\"\r\n\r\nOK\r\n", L"at+gttasver?\r\n", L"GTTASARVER",
                  L""},
        ValueCase{"UnknownCommand", false, nullptr, L"AT+NOPE?\r\n", L"NOPE", L""}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST_F(AtTunnel, KeyNotFoundIsTraced) {
  TraceCapture capture;
  EXPECT_EQ(getAtcmdRespValue(L"at+gttasver?\r\n", L"NOTHERE"), L"");
  // The not-found trace carries the whole framed answer.
  EXPECT_TRUE(capture.waitFor(
      "getAtcmdRespValue : Key not found, at response: \r\n+GTTASARVER: \"TAS_V1.0.3\"\r\n\r\nOK\r\n\n"));
}

TEST_F(AtTunnel, TimeOutGivesEmptyValueWithTheFailureLine) {
  sim::Fault fault;
  fault.kind = sim::FaultKind::Late;
  fault.lateMs = 7000;  // past the tunnel's 6000 ms
  fault.service = serviceUuid(id::kServiceAtTunnel);
  modem.injectFault(fault);
  TraceCapture capture;
  EXPECT_EQ(getAtcmdRespValue(L"at+gttasver?\r\n", L"GTTASARVER"), L"");
  EXPECT_TRUE(capture.waitFor("getAtcmdRespValue : VEXEL_ATTUNNEL_MBIM_Extension FAILED 3: 0x80070102\n"));
}

TEST_F(AtTunnel, WithoutTheNetAdapterNothingIsSent) {
  // With the interface dropped, the connect fails and no command of any kind reaches the modem.
  modem.dropInterface();
  modem.clearCommands();
  TraceCapture capture;
  EXPECT_EQ(getAtcmdRespValue(L"at+gttasver?\r\n", L"GTTASARVER"), L"");
  EXPECT_TRUE(capture.waitFor("getAtcmdRespValue : MBIM connect failed.\n"));
  EXPECT_TRUE(modem.commands().empty());
}

}  // namespace
}  // namespace skerry::test
