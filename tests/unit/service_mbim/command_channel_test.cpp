// The command channel over the test double: sessions, queries and sets with their payloads,
// time-outs, failing answers, empty and over-long answers, answers that come before the call
// returns, late and repeated answers.
#include <gtest/gtest.h>

#include <array>
#include <atomic>

#include "service/mbim/command_session_table.h"
#include "service/mbim/completion_record.h"
#include "tests/unit/service_mbim/fake_layer.h"
#include "tests/unit/service_worker/trace_lines.h"

namespace skerry::test {
namespace {

using Timing = FakeAnswer::Timing;

// An HRESULT as the exported functions return it (a long).
long hr(unsigned value) { return static_cast<HRESULT>(value); }

// Answers queries and sets with `answer`, opens and closes at once.
std::function<FakeAnswer(const FakeCommand&)> commandsAnswer(FakeAnswer answer) {
  // The answer is captured by copy, so every query and set gets the same statuses and bytes, while
  // any other command kind gets a default FakeAnswer.
  return [answer](const FakeCommand& command) {
    if (command.kind == FakeCommandKind::Query || command.kind == FakeCommandKind::Set) return answer;
    return FakeAnswer{};
  };
}

// The fixture's helpers copy the IDs into std::wstring objects so that data() hands the exported
// functions the writable wide-character buffers they take, and they share one response buffer and
// length between calls.
class MbimLayerCommands : public MbimLayerFake {
 protected:
  long query(const std::wstring& service, std::vector<unsigned char> payload, unsigned long& length,
             std::array<unsigned char, 4096>& response) {
    std::wstring id = service;
    std::wstring iface = kFakeInterfaceId;
    // 0xDEAD is a marker: a test can see whether the call wrote the length at all, and
    // QueryTimesOut relies on it staying.
    length = 0xDEAD;
    // Queries always go out with command ID 5. An empty payload is sent as a null pointer with
    // size 0, the pairing the empty-answer test shows is accepted; a non-zero size with no bytes
    // is refused.
    return QueryCommand(iface.data(), id.data(), 5, static_cast<unsigned long>(payload.size()),
                        payload.empty() ? nullptr : payload.data(), &length, response.data());
  }
  long set(const std::wstring& service, std::vector<unsigned char> payload, unsigned long& length,
           std::array<unsigned char, 4096>& response, unsigned long timeout = 3000) {
    std::wstring id = service;
    std::wstring iface = kFakeInterfaceId;
    length = 0xDEAD;
    // Sets always go out with command ID 1, which the direct calls below repeat.
    return SetCommand(iface.data(), id.data(), 1, static_cast<unsigned long>(payload.size()),
                      payload.empty() ? nullptr : payload.data(), &length, response.data(), timeout);
  }
  // 4096 bytes is as much as a call may fill, as the over-long answer tests show with a guard byte
  // just past it.
  std::array<unsigned char, 4096> response{};
  unsigned long length = 0;
};

// The first query on a service opens its session, sends its payload with command ID 5 and copies
// the three answer bytes back.
TEST_F(MbimLayerCommands, QuerySendsItsPayloadAndReturnsTheAnswer) {
  connect();
  fake->setAnswer(commandsAnswer(FakeAnswer{S_OK, S_OK, {0x10, 0x20, 0x30}}));
  TraceCapture capture;
  EXPECT_EQ(query(kNvmService, {1, 2, 3, 4}, length, response), S_OK);
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(response[0], 0x10);
  EXPECT_EQ(response[2], 0x30);
  // The fake records the open before the query, so back() is the query and front() the open.
  const auto commands = fake->commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().kind, FakeCommandKind::Query);
  EXPECT_EQ(commands.back().commandId, 5u);
  EXPECT_EQ(commands.back().payload, (Bytes{1, 2, 3, 4}));
  // The first command on the service opened its session.
  EXPECT_EQ(commands.front().kind, FakeCommandKind::Open);
  EXPECT_TRUE(capture.waitFor("QueryCommand : ++\n"));
  EXPECT_TRUE(capture.waitFor("QueryCommand : deviceServiceID: " + narrow(kNvmService) + ".\n"));
  // The request ID in the trace must equal the one the fake recorded, tying the wait to the
  // command actually sent.
  EXPECT_TRUE(capture.waitFor("QueryCommand : QueryCommand call successful... waiting for callback -> requestID=" +
                               std::to_string(commands.back().requestId) + "\n"));
  EXPECT_TRUE(capture.waitFor("QueryCommand : --\n"));
  // The session stays open: the next query does not open it again.
  fake->clearCommands();
  EXPECT_EQ(query(kNvmService, {}, length, response), S_OK);
  ASSERT_EQ(fake->commands().size(), 1u);
  EXPECT_TRUE(fake->commands()[0].payload.empty());
}

// On a set, only the AT service's answer is copied out; the same answer to a set on the NVM
// service leaves length 0.
TEST_F(MbimLayerCommands, SetOnTheAtTunnelReturnsItsBytesOthersNone) {
  connect();
  const std::string ok = "\r\nOK\r\n";
  fake->setAnswer(commandsAnswer(FakeAnswer{S_OK, S_OK, Bytes(ok.begin(), ok.end())}));
  TraceCapture capture;
  EXPECT_EQ(set(kAtService, {'A', 'T', '\r'}, length, response), S_OK);
  // The six bytes of "\r\nOK\r\n" come back unchanged.
  ASSERT_EQ(length, ok.size());
  EXPECT_EQ(std::string(response.begin(), response.begin() + length), ok);
  EXPECT_EQ(fake->commands().back().payload, (Bytes{'A', 'T', '\r'}));
  EXPECT_TRUE(capture.waitFor("SetCommand : SetCommand callback OK.\n"));
  // Same answer, other service: the call still succeeds, but no bytes are reported.
  EXPECT_EQ(set(kNvmService, {9}, length, response), S_OK);
  EXPECT_EQ(length, 0u);
}

TEST_F(MbimLayerCommands, QueryTimesOut) {
  connect();
  fake->setAnswer(commandsAnswer(FakeAnswer{S_OK, S_OK, {}, Timing::Never}));
  // Timing::Never keeps the fake from delivering any completion, so the call can end only when its
  // wait runs out, returning hr(0x80070102).
  EXPECT_EQ(query(kNvmService, {1}, length, response), hr(0x80070102));
  EXPECT_EQ(length, 0xDEADu);  // untouched
}

TEST_F(MbimLayerCommands, SetTimesOutWithItsTrace) {
  connect();
  fake->setAnswer(commandsAnswer(FakeAnswer{S_OK, S_OK, {}, Timing::Never}));
  TraceCapture capture;
  // The 6000 passed in appears in the trace, so the caller's time-out reaches the wait.
  EXPECT_EQ(set(kAtService, {1}, length, response, 6000), hr(0x80070102));
  EXPECT_TRUE(capture.waitFor("SetCommand : SetCommand call successful... waiting for callback -> requestID=" +
                               std::to_string(fake->lastRequestId()) + ", timeout=6000\n"));
  // The trace shows the wait's own failure code, which is not the form the call returns.
  EXPECT_TRUE(capture.waitFor("SetCommand : SetCommand WaitForSingleObject FAILED: 0x102\n"));
}

// Only the open hangs here; the query then returns 50 instead of a failing HRESULT.
TEST_F(MbimLayerCommands, OpenThatNeverCompletesFailsTheQueryWith50) {
  connect();
  fake->setAnswer([](const FakeCommand& c) {
    return c.kind == FakeCommandKind::Open ? FakeAnswer{S_OK, S_OK, {}, Timing::Never} : FakeAnswer{};
  });
  TraceCapture capture;
  EXPECT_EQ(query(kNvmService, {1}, length, response), 50);
  // settle lets late trace lines arrive before counting: there must be exactly one open failure
  // for the query.
  settle(capture);
  EXPECT_EQ(linesStartingWith(capture, "QueryCommand : OpenCommandSession FAILED: 0x").size(), 1u);
  // Every open hangs under this answer, so a query on a second service ends the same way.
  EXPECT_EQ(query(kCxpService, {1}, length, response), 50);
}

TEST_F(MbimLayerCommands, UnlistedServiceFailsTheOpen) {
  connect();
  std::wstring unknown = L"{00000000-1111-2222-3333-444444444444}";
  TraceCapture capture;
  // A service ID absent from the fake's device services is refused by the open with E_INVALIDARG,
  // traced from GetDeviceService.
  EXPECT_EQ(OpenCommandSession(unknown.data()), E_INVALIDARG);
  expectTraceLines(capture, {"OpenCommandSession : GetDeviceService FAILED: 0x80070057\n"});
}

// One case: isSet picks a set on the AT service or a query on the NVM service, status is the
// failing completion status the fake reports and line is the trace expected.
struct FailedStatusCase {
  bool isSet;
  HRESULT status;
  const char* line;
};
// Names each case in test output by its kind and its status in hex.
void PrintTo(const FailedStatusCase& c, std::ostream* out) {
  *out << (c.isSet ? "set " : "query ") << std::hex << static_cast<unsigned>(c.status);
}

class FailedStatus : public MbimLayerCommands, public testing::WithParamInterface<FailedStatusCase> {};

TEST_P(FailedStatus, IsReturnedAndTraced) {
  const FailedStatusCase& c = GetParam();
  connect();
  // The call itself succeeds and the completion carries two bytes, yet its failing status must be
  // what comes back.
  fake->setAnswer(commandsAnswer(FakeAnswer{S_OK, c.status, {1, 2}}));
  TraceCapture capture;
  const long result = c.isSet ? set(kAtService, {1}, length, response) : query(kNvmService, {1}, length, response);
  EXPECT_EQ(result, c.status);
  EXPECT_TRUE(capture.waitFor(c.line)) << c.line;
  // Every case's status is non-zero, so this also checks the case table holds no success.
  EXPECT_NE(result, 0);
}

// Each kind is tried with E_FAIL and with one other failing code.
INSTANTIATE_TEST_SUITE_P(
    MbimLayerStatus, FailedStatus,
    testing::Values(
        FailedStatusCase{false, E_FAIL, "QueryCommand : QueryCommand callback FAILED: 0x80004005\n"},
        FailedStatusCase{false, static_cast<HRESULT>(0x80548212), "QueryCommand : QueryCommand callback FAILED: 0x80548212\n"},
        FailedStatusCase{true, E_FAIL, "SetCommand : SetCommand callback FAILED: 0x80004005\n"},
        FailedStatusCase{true, static_cast<HRESULT>(0x80548212), "SetCommand : SetCommand callback FAILED: 0x80548212\n"}));

// A call result that is not success ends the command before any wait, returning that result.
TEST_F(MbimLayerCommands, CallFailureIsReturnedWithoutWaiting) {
  connect();
  FakeAnswer refused;
  refused.callResult = E_ACCESSDENIED;
  fake->setAnswer(commandsAnswer(refused));
  TraceCapture capture;
  EXPECT_EQ(query(kNvmService, {1}, length, response), E_ACCESSDENIED);
  EXPECT_TRUE(capture.waitFor("QueryCommand : QueryCommand call FAILED: 0x80070005\n"));
  EXPECT_EQ(set(kNvmService, {1}, length, response), E_ACCESSDENIED);
  // The set's trace line carries no code, unlike the query's.
  EXPECT_TRUE(capture.waitFor("SetCommand : SetCommand call FAILED\n"));
}

TEST_F(MbimLayerCommands, EmptyAnswerIsSuccessWithLengthZero) {
  connect();
  fake->setAnswer(commandsAnswer(FakeAnswer{S_OK, S_OK, {}}));
  EXPECT_EQ(query(kNvmService, {1}, length, response), S_OK);
  EXPECT_EQ(length, 0u);
  // Null outputs are accepted by a query.
  std::wstring id = kNvmService;
  // A query also accepts a null interface ID and still succeeds.
  EXPECT_EQ(QueryCommand(nullptr, id.data(), 5, 0, nullptr, nullptr, nullptr), S_OK);
  // A set needs somewhere to put the length.
  EXPECT_EQ(SetCommand(nullptr, id.data(), 1, 0, nullptr, nullptr, nullptr, 3000), E_POINTER);
}

// A non-zero payload size with a null payload is refused with E_OUTOFMEMORY by both calls.
TEST_F(MbimLayerCommands, PayloadSizeWithoutBytesIsRefusedNotSent) {
  connect();
  fake->clearCommands();
  std::wstring id = kNvmService;
  EXPECT_EQ(QueryCommand(nullptr, id.data(), 5, 8, nullptr, &length, response.data()), E_OUTOFMEMORY);
  EXPECT_EQ(SetCommand(nullptr, id.data(), 1, 8, nullptr, &length, response.data(), 3000), E_OUTOFMEMORY);
  // Only opens may appear in the record; a recorded query or set would fail here.
  for (const FakeCommand& c : fake->commands()) EXPECT_EQ(c.kind, FakeCommandKind::Open);
}

TEST_F(MbimLayerCommands, OverLongQueryAnswerIsRefusedWholeAndTheBufferIsSafe) {
  connect();
  // 5000 bytes is more than the 4096 a query may write.
  fake->setAnswer(commandsAnswer(FakeAnswer{S_OK, S_OK, Bytes(5000, 0xAB)}));
  // One byte more than a call may use, set to 0x5A, shows any write past 4096.
  std::array<unsigned char, 4097> guarded{};
  guarded[4096] = 0x5A;
  std::wstring id = kNvmService;
  unsigned long len = 0;
  EXPECT_EQ(QueryCommand(nullptr, id.data(), 5, 0, nullptr, &len, guarded.data()),
            hr(0x800700EA));
  // The first byte is still 0: nothing of the over-long answer was copied, not even part of it.
  EXPECT_EQ(guarded[0], 0);
  EXPECT_EQ(guarded[4096], 0x5A);
}

// Unlike a query, a set on the AT service succeeds with an over-long answer and keeps its first
// 4096 of 6000 bytes.
TEST_F(MbimLayerCommands, OverLongAtAnswerKeeps4096Bytes) {
  connect();
  fake->setAnswer(commandsAnswer(FakeAnswer{S_OK, S_OK, Bytes(6000, 'x')}));
  std::array<unsigned char, 4097> guarded{};
  guarded[4096] = 0x5A;
  std::wstring id = kAtService;
  unsigned long len = 0;
  EXPECT_EQ(SetCommand(nullptr, id.data(), 1, 0, nullptr, &len, guarded.data(), 3000), S_OK);
  EXPECT_EQ(len, 4096u);
  // 4095 is the last byte written; the guard at 4096 is still 0x5A.
  EXPECT_EQ(guarded[4095], 'x');
  EXPECT_EQ(guarded[4096], 0x5A);
}

TEST_F(MbimLayerCommands, AnswerBeforeTheCallReturnsIsTakenWithoutWaiting) {
  connect();
  // E_PENDING as call result with Timing::BeforeReturn delivers the completion before the call
  // returns; the call must still take it.
  fake->setAnswer(commandsAnswer(FakeAnswer{E_PENDING, S_OK, {7}, Timing::BeforeReturn}));
  // A time-out of 0 proves no wait was needed.
  EXPECT_EQ(set(kAtService, {1}, length, response, 0), S_OK);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(response[0], 7);
  EXPECT_EQ(query(kNvmService, {1}, length, response), S_OK);
  EXPECT_EQ(length, 1u);
  // The completion record keeps the last request ID per kind, and for the query it matches the
  // fake's last one.
  EXPECT_EQ(g_CompletionRecord().lastRequestId(CompletionKind::Query), fake->lastRequestId());
}

TEST_F(MbimLayerCommands, DuplicateAnswerIsDroppedAndTraced) {
  connect();
  FakeAnswer twice{S_OK, S_OK, {1}};
  twice.duplicate = true;
  // duplicate makes the fake deliver the same completion twice; the sink must drop and trace the
  // second.
  fake->setAnswer(commandsAnswer(twice));
  TraceCapture capture;
  EXPECT_EQ(query(kNvmService, {1}, length, response), S_OK);
  // The fake is drained before the trace is looked for, so the repeated delivery has run.
  fake->drain();
  EXPECT_TRUE(capture.waitFor("CMbnSinks::OnQueryCommandComplete : It is duplicate message\n"));
  EXPECT_EQ(set(kNvmService, {1}, length, response), S_OK);
  fake->drain();
  EXPECT_TRUE(capture.waitFor("CMbnSinks::OnSetCommandComplete : It is duplicate message\n"));
  // The next query is answered with its own bytes.
  fake->setAnswer(commandsAnswer(FakeAnswer{S_OK, S_OK, {2, 2}}));
  // Two bytes back shows nothing of the dropped duplicate was kept for the next query.
  EXPECT_EQ(query(kNvmService, {1}, length, response), S_OK);
  EXPECT_EQ(length, 2u);
}

TEST_F(MbimLayerCommands, LateAnswerOfAnEarlierQueryIsNeverTakenForALaterOne) {
  connect();
  // n counts queries so the first and second get different answers and delays.
  std::atomic<int> n{0};
  fake->setAnswer([&n](const FakeCommand& c) {
    if (c.kind != FakeCommandKind::Query) return FakeAnswer{};
    FakeAnswer a{S_OK, S_OK, {}};
    if (n++ == 0) {
      a.payload = {0xAA};  // the first query's answer comes after its caller gave up
      a.delayMs = 3500;
    } else {
      a.payload = {0xBB, 0xBB};  // the second's comes after the first's late one
      a.delayMs = 1500;
    }
    return a;
  });
  // The first query must give up before its answer arrives after 3500 ms; the second is sent once
  // it has.
  EXPECT_EQ(query(kNvmService, {1}, length, response), hr(0x80070102));
  // The second waits 1500 ms for its own answer, and the first's late one arrives during that
  // wait; taking it would give length 1 and 0xAA.
  EXPECT_EQ(query(kNvmService, {2}, length, response), S_OK);
  ASSERT_EQ(length, 2u);
  EXPECT_EQ(response[0], 0xBB);
}

TEST_F(MbimLayerCommands, SetAnswerForAnotherRequestDoesNotWakeTheWaiter) {
  connect();
  // A raw pointer lets the answer call back into the fake during the set to deliver a completion
  // under the other request ID 0x7777.
  FakeMbn* raw = fake.get();
  fake->setAnswer([raw](const FakeCommand& c) {
    if (c.kind != FakeCommandKind::Set) return FakeAnswer{};
    raw->deliverAnswer(FakeCommandKind::Set, kAtService, 0x7777, S_OK, {1});
    return FakeAnswer{S_OK, S_OK, {}, Timing::Never};
  });
  // The stray completion does not end the wait, so the set times out.
  EXPECT_EQ(set(kAtService, {1}, length, response), hr(0x80070102));
  // It was still received: the record holds its request ID.
  EXPECT_EQ(g_CompletionRecord().lastRequestId(CompletionKind::Set), 0x7777u);
}

TEST_F(MbimLayerCommands, SessionsAreRecordedClosedAndReused) {
  connect();
  std::wstring nvm = kNvmService;
  // Connect has already opened the reboot-indicate session, so the table holds two after this.
  ASSERT_EQ(OpenCommandSession(nvm.data()), S_OK);
  EXPECT_EQ(g_CommandSessionTable().openSessions().size(), 2u);
  TraceCapture capture;
  // A close returns 1, not S_OK, and takes the service out of the table.
  EXPECT_EQ(CloseCommandSession(nvm.data()), 1);
  expectTraceLines(capture, {"CloseCommandSession : CloseCommandSession call successful... waiting for callback\n"});
  EXPECT_FALSE(fake->sessionOpen(kNvmService));
  EXPECT_EQ(g_CommandSessionTable().openSessions().size(), 1u);
  // Closing what is not open still answers 1 (the state read succeeded) and sends nothing.
  fake->clearCommands();
  EXPECT_EQ(CloseCommandSession(nvm.data()), 1);
  EXPECT_TRUE(fake->commands().empty());
  // Lower-case IDs name the same service.
  std::wstring lower = L"{4ada4962-b988-46c3-87a7-97f20f994abb}";
  ASSERT_EQ(OpenCommandSession(lower.data()), S_OK);
  // The close in upper case finds the session opened in lower case, leaving only the reboot entry.
  EXPECT_EQ(CloseCommandSession(nvm.data()), 1);
  EXPECT_EQ(g_CommandSessionTable().openSessions().size(), 1u);
  // Open and close many times: the table never fills.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(OpenCommandSession(nvm.data()), S_OK);
    ASSERT_EQ(CloseCommandSession(nvm.data()), 1);
  }
  // A new ID can still be recorded after the loop.
  EXPECT_TRUE(g_CommandSessionTable().record(L"{00000000-0000-0000-0000-000000000001}"));
}

TEST_F(MbimLayerCommands, AFullTableStillOpensButDoesNotRecord) {
  std::vector<std::wstring> services;
  // 33 numbered services, starting at 1, plus the reboot service give more services than the table
  // has entries.
  for (int i = 0; i < 33; ++i) {
    wchar_t text[40];
    std::swprintf(text, 40, L"{%08X-0000-0000-0000-000000000000}", i + 1);
    services.push_back(text);
  }
  services.push_back(kRebootService);
  fake->setDeviceServices(services);
  connect();  // the reboot-indicate session takes one entry
  // 31 opens plus the reboot session fill the table's 32 entries.
  for (int i = 0; i < 31; ++i) ASSERT_EQ(OpenCommandSession(services[i].data()), S_OK) << i;
  EXPECT_EQ(g_CommandSessionTable().openSessions().size(), 32u);
  // Past that the open still succeeds on the device, but the table stays at 32.
  EXPECT_EQ(OpenCommandSession(services[31].data()), S_OK);
  EXPECT_TRUE(fake->sessionOpen(services[31]));
  EXPECT_EQ(g_CommandSessionTable().openSessions().size(), 32u);
}

TEST_F(MbimLayerCommands, WithoutAContextCommandsAnswer50) {
  std::wstring id = kNvmService;
  TraceCapture capture;
  // Without connect() there is no device services context: opens, queries and sets return 50 and a
  // close returns 0.
  EXPECT_EQ(OpenCommandSession(id.data()), 50);
  EXPECT_EQ(CloseCommandSession(id.data()), 0);
  EXPECT_EQ(QueryCommand(nullptr, id.data(), 1, 0, nullptr, &length, response.data()), 50);
  EXPECT_EQ(SetCommand(nullptr, id.data(), 1, 0, nullptr, &length, response.data(), 3000), 50);
  settle(capture);
  // 50 is not a failing HRESULT, yet it is no session: the commands stop there.
  EXPECT_TRUE(capture.waitFor("SetCommand : OpenCommandSession FAILED: 0x32\n"));
  // Each command traces its failed open once.
  EXPECT_EQ(linesStartingWith(capture, "QueryCommand : OpenCommandSession FAILED: 0x").size(), 1u);
  // A query stops at the failed open and never reaches its own null-context trace.
  EXPECT_FALSE(capture.contains("QueryCommand :  g_MbnDeviceServicesContext is NULL.\n"));
  // Three lines: one from the direct open and one from the open inside each query and set.
  EXPECT_EQ(linesStartingWith(capture, "OpenCommandSession : g_MbnDeviceServicesContext is NULL\n").size(), 3u);
}

}  // namespace
}  // namespace skerry::test
