// The host's providers and sessions: what an enable callback is told, which events a session
// takes, and the Win32 codes of the calls.
#include <gtest/gtest.h>

#include <mutex>

#include "os/trace.h"
#include "tests/support/machine_root.h"
#include "tests/unit/service_tracing/trace_session_fixture.h"

namespace {

using namespace skerry::test;

constexpr os::GUID kProvider = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// The four enable-callback arguments the tests compare; the defaulted == compares all of them.
struct Notice {
  DWORD isEnabled;
  BYTE level;
  QWORD matchAny;
  QWORD matchAll;
  bool operator==(const Notice&) const = default;
};

// The callback pushes and take swaps under the same lock, so neither sees the list half-changed.
struct Notices {
  std::mutex lock;
  std::vector<Notice> all;
  static void callback(const os::GUID*, DWORD isEnabled, BYTE level, QWORD any, QWORD all,
                       const void*, void* context) {
    auto* self = static_cast<Notices*>(context);
    std::lock_guard<std::mutex> guard(self->lock);
    self->all.push_back({isEnabled, level, any, all});
  }
  // Swapping out the list makes each call return only the notices that arrived since the previous
  // call.
  std::vector<Notice> take() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Notice> taken;
    taken.swap(all);
    return taken;
  }
};

// Writes one event with the given id, level and keyword; the text is sent with its NUL so it reads
// back as a C string.
void write(os::REGHANDLE handle, WORD id, BYTE level, QWORD keyword, const std::string& text) {
  const os::EVENT_DESCRIPTOR descriptor{id, 0, 0, level, 0, 0, keyword};
  os::EVENT_DATA_DESCRIPTOR data;
  os::EventDataDescCreate(&data, text.c_str(), static_cast<DWORD>(text.size() + 1));
  EXPECT_EQ(os::EventWriteTransfer(handle, &descriptor, nullptr, nullptr, 1, &data), ERROR_SUCCESS);
}

TEST(TraceProvider, EnableCallbackFollowsTheSessions) {
  TempMachineRoot root;
  Notices notices;
  os::REGHANDLE handle = 0;
  ASSERT_EQ(os::EventRegister(kProvider, &Notices::callback, &notices, &handle), ERROR_SUCCESS);
  EXPECT_TRUE(notices.take().empty());  // nobody enables it yet

  RecordCollector first(kProvider, 5);
  // Level 5 with match-any 0x10 and match-all 0x10 reach the callback unchanged.
  ASSERT_EQ(first.enable(0x10, 0x10), ERROR_SUCCESS);
  EXPECT_EQ(notices.take(), (std::vector<Notice>{{1, 5, 0x10, 0x10}}));

  RecordCollector second(kProvider, 0);
  ASSERT_EQ(second.enable(0x20, 0), ERROR_SUCCESS);
  // The union: level 0 (all) wins, match-any ORed, match-all ANDed.
  EXPECT_EQ(notices.take(), (std::vector<Notice>{{1, 0, 0x30, 0}}));

  // Once the second session is gone, the callback is given the first session's settings again.
  ASSERT_EQ(second.stop(), ERROR_SUCCESS);
  EXPECT_EQ(notices.take(), (std::vector<Notice>{{1, 5, 0x10, 0x10}}));
  // With no session left, isEnabled is 0 and the other fields are zero.
  ASSERT_EQ(first.disable(), ERROR_SUCCESS);
  EXPECT_EQ(notices.take(), (std::vector<Notice>{{0, 0, 0, 0}}));

  ASSERT_EQ(os::EventUnregister(handle), ERROR_SUCCESS);
  // Enabling again after EventUnregister reaches no callback.
  ASSERT_EQ(first.enable(), ERROR_SUCCESS);
  EXPECT_TRUE(notices.take().empty());  // none after EventUnregister
}

TEST(TraceProvider, RegisteringLateIsToldAtOnce) {
  TempMachineRoot root;
  RecordCollector session(kProvider, 4);
  ASSERT_EQ(session.enable(), ERROR_SUCCESS);
  Notices notices;
  os::REGHANDLE handle = 0;
  ASSERT_EQ(os::EventRegister(kProvider, &Notices::callback, &notices, &handle), ERROR_SUCCESS);
  // A provider registered while a session already enables it gets one notice at once: level 4,
  // with zero masks.
  EXPECT_EQ(notices.take(), (std::vector<Notice>{{1, 4, 0, 0}}));
  os::EventUnregister(handle);
}

// Worked cases: levels 1 and 3 pass the level-3 filter and level 4 does not. A keyword of 0 is
// taken. 0x2 and 0x6 share a bit with 0x6 and contain 0x2, so they are taken; 0x4 lacks 0x2 and
// 0x1 shares nothing, so both are dropped.
TEST(TraceProvider, SessionTakesEventsByLevelAndKeyword) {
  struct Case {
    BYTE eventLevel;
    QWORD eventKeyword;
    bool taken;
  };
  // The session enables level 3 with match-any 0x6 and match-all 0x2.
  const Case cases[] = {{1, 0, true},   {3, 0, true},   {4, 0, false}, {2, 0x2, true},
                        {2, 0x4, false}, {2, 0x6, true}, {2, 0x1, false}};
  TempMachineRoot root;
  os::REGHANDLE handle = 0;
  ASSERT_EQ(os::EventRegister(kProvider, nullptr, nullptr, &handle), ERROR_SUCCESS);
  RecordCollector session(kProvider, 3);
  ASSERT_EQ(session.enable(0x6, 0x2), ERROR_SUCCESS);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string text = "event " + std::to_string(i);
    // The index doubles as the event id, so every case writes a distinct event.
    write(handle, static_cast<WORD>(i), cases[i].eventLevel, cases[i].eventKeyword, text);
    if (cases[i].taken) expected.push_back(text);
  }
  const auto records = session.take();
  EXPECT_EQ(textsOf(records), expected);
  ASSERT_FALSE(records.empty());
  EXPECT_TRUE(records[0].provider == kProvider);
  EXPECT_EQ(records[0].processId, os::currentProcessId());
  EXPECT_GT(records[0].timeStamp, 0);
  os::EventUnregister(handle);
}

TEST(TraceProvider, CallsAnswerWithWin32Codes) {
  TempMachineRoot root;
  const os::EVENT_DESCRIPTOR descriptor{1, 0, 0, 4, 0, 0, 0};
  // 12345 was never returned by EventRegister, so both calls report an invalid handle.
  EXPECT_EQ(os::EventWriteTransfer(12345, &descriptor, nullptr, nullptr, 0, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(os::EventUnregister(12345), ERROR_INVALID_HANDLE);
  // A null output handle is rejected as a bad parameter.
  EXPECT_EQ(os::EventRegister(kProvider, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);

  os::REGHANDLE handle = 0;
  ASSERT_EQ(os::EventRegister(kProvider, nullptr, nullptr, &handle), ERROR_SUCCESS);
  RecordCollector session(kProvider, 5);
  session.enable();
  const std::string big(70000, 'b');
  os::EVENT_DATA_DESCRIPTOR data;
  os::EventDataDescCreate(&data, big.data(), static_cast<DWORD>(big.size()));
  // This 70000-byte payload is refused with ERROR_MORE_DATA rather than written.
  EXPECT_EQ(os::EventWriteTransfer(handle, &descriptor, nullptr, nullptr, 1, &data), ERROR_MORE_DATA);
  EXPECT_EQ(os::EventUnregister(handle), ERROR_SUCCESS);
  // A second unregister of the same handle fails, and the handle cannot be used to write
  // afterwards.
  EXPECT_EQ(os::EventUnregister(handle), ERROR_INVALID_HANDLE);
  EXPECT_EQ(os::EventWriteTransfer(handle, &descriptor, nullptr, nullptr, 0, nullptr), ERROR_INVALID_HANDLE);
}

TEST(TraceSession, StartRejectsWhatEtwRejects) {
  TempMachineRoot root;
  struct Case {
    const char* label;
    void (*adjust)(PropertiesBlock&);
    DWORD status;
  };
  // Each case breaks one field of an otherwise valid default block.
  const Case cases[] = {
      {"block too small", [](PropertiesBlock& p) { p->Wnode.BufferSize = 16; }, os::ERROR_BAD_LENGTH},
      {"no traced-GUID flag", [](PropertiesBlock& p) { p->Wnode.Flags = 0; }, ERROR_INVALID_PARAMETER},
      {"circular without size",
       [](PropertiesBlock& p) {
         p->LogFileMode = os::EVENT_TRACE_FILE_MODE_CIRCULAR;
         p.setLogFile(L"C:\\a.etl");
       },
       ERROR_INVALID_PARAMETER},
      {"neither file nor real time", [](PropertiesBlock& p) { p->LogFileNameOffset = 0; }, ERROR_INVALID_PARAMETER},
      {"file name not terminated",
       [](PropertiesBlock& p) {
         p.setLogFile(L"C:\\a.etl");
         // BufferSize ends 4 bytes past the name's offset, too short to hold the name and its
         // terminator.
         p->Wnode.BufferSize = p->LogFileNameOffset + 4;
       },
       os::ERROR_BAD_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PropertiesBlock properties;
    c.adjust(properties);
    os::TRACEHANDLE session = 0;
    EXPECT_EQ(os::StartTraceW(&session, L"Rejected", properties.get()), c.status);
    // A rejected start leaves the handle at 0.
    EXPECT_EQ(session, 0u);
  }
}

TEST(TraceSession, NamesAreUniqueWithoutRegardToCase) {
  TempMachineRoot root;
  PropertiesBlock properties;
  properties->LogFileMode = os::EVENT_TRACE_REAL_TIME_MODE;
  os::TRACEHANDLE session = 0;
  ASSERT_EQ(os::StartTraceW(&session, L"Some Session", properties.get()), ERROR_SUCCESS);
  // StartTraceW writes the name into the block and the handle into HistoricalContext.
  EXPECT_EQ(properties.loggerName(), L"Some Session");  // copied where the block asks
  EXPECT_EQ(properties->Wnode.HistoricalContext, session);
  os::TRACEHANDLE other = 0;
  PropertiesBlock again;
  again->LogFileMode = os::EVENT_TRACE_REAL_TIME_MODE;
  EXPECT_EQ(os::StartTraceW(&other, L"SOME SESSION", again.get()), ERROR_ALREADY_EXISTS);

  PropertiesBlock query;
  // A lowercase name finds the session, and the query reports the original spelling.
  EXPECT_EQ(os::ControlTraceW(0, L"some session", query.get(), os::EVENT_TRACE_CONTROL_QUERY), ERROR_SUCCESS);
  EXPECT_EQ(query.loggerName(), L"Some Session");
  EXPECT_EQ(os::ControlTraceW(0, L"No Such Session", query.get(), os::EVENT_TRACE_CONTROL_STOP),
            os::ERROR_WMI_INSTANCE_NOT_FOUND);
  EXPECT_EQ(os::ControlTraceW(999999, nullptr, query.get(), os::EVENT_TRACE_CONTROL_STOP), ERROR_INVALID_HANDLE);
  EXPECT_EQ(os::ControlTraceW(session, nullptr, query.get(), os::EVENT_TRACE_CONTROL_STOP), ERROR_SUCCESS);
  // The first stop ends the session, so a second stop with the same handle finds nothing.
  EXPECT_EQ(os::ControlTraceW(session, nullptr, query.get(), os::EVENT_TRACE_CONTROL_STOP),
            os::ERROR_WMI_INSTANCE_NOT_FOUND);
  // The name is free again.
  EXPECT_EQ(os::StartTraceW(&other, L"SOME SESSION", again.get()), ERROR_SUCCESS);
  EXPECT_EQ(os::ControlTraceW(other, nullptr, query.get(), os::EVENT_TRACE_CONTROL_STOP), ERROR_SUCCESS);
}

TEST(TraceSession, RealTimeConsumerEndsWithItsSession) {
  TempMachineRoot root;
  os::REGHANDLE handle = 0;
  ASSERT_EQ(os::EventRegister(kProvider, nullptr, nullptr, &handle), ERROR_SUCCESS);
  RecordCollector session(kProvider, 5);
  session.enable();
  write(handle, 1, 4, 0, "before the stop");
  ASSERT_EQ(session.stop(), ERROR_SUCCESS);
  // After the stop, the consumer thread ends, and its ProcessTrace reports success.
  session.join();
  EXPECT_EQ(session.processResult(), ERROR_SUCCESS);
  EXPECT_EQ(textsOf(session.take()), std::vector<std::string>{"before the stop"});
  write(handle, 1, 4, 0, "after the stop");  // dropped, and no error
  os::EventUnregister(handle);
}

}  // namespace
