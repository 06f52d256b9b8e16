// WriteTraceLine as a session sees it: the exact text, the 498-character cut, the record's
// descriptor, and nothing at all while no session enables the provider.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/process.h"
#include "service/worker/tracing.h"
#include "tests/support/machine_root.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_tracing/trace_session_fixture.h"

namespace {

using skerry::test::TempMachineRoot;
using skerry::test::TraceCapture;

// The first call checks %d and the wide-string %ls conversion. The second passes "%s%n" as an
// argument, which has to come out literally, showing the text is formatted only once.
TEST(WriteTraceLine, WritesTheFormattedLine) {
  TempMachineRoot root;
  TraceCapture capture;
  WriteTraceLine("SkerrySvcWork::SetConditionEvent : SetEvent -> (%d) %ls\n", 17, L"BIN_READY_TRIGGER");
  WriteTraceLine("CFileIo::checkFileExist : File: %s exist\n", "%s%n");
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "SkerrySvcWork::SetConditionEvent : SetEvent -> (17) BIN_READY_TRIGGER\n",
                "CFileIo::checkFileExist : File: %s%n exist\n"}));
}

TEST(WriteTraceLine, CutsLongTextsTo498Characters) {
  struct Case {
    std::size_t length;
    std::size_t kept;
  };
  // These cases sit on the cut: 497 and 498 characters pass whole, while 499 and 2000 are both cut
  // to 498.
  const Case cases[] = {{497, 497}, {498, 498}, {499, 498}, {2000, 498}};
  TempMachineRoot root;
  TraceCapture capture;
  for (const Case& c : cases) WriteTraceLine("%s", std::string(c.length, 'x').c_str());
  const std::vector<std::string> lines = capture.lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(lines[i], std::string(cases[i].kept, 'x')) << cases[i].length;
}

// The collector's session exists before the provider registers, and enable() then turns it on.
// Both lines written afterwards must be in the single take().
TEST(WriteTraceLine, RecordIsEvent16WithTheTextAndItsZero) {
  TempMachineRoot root;
  skerry::test::RecordCollector records(kSkerryTraceProviderGuid, os::TRACE_LEVEL_VERBOSE);
  RegisterTraceProvider();
  records.enable();
  WriteTraceLine("Trace : %d\n", 42);
  // A null format is recorded as the text NULL plus its zero, which is 5 bytes.
  WriteTraceLine(nullptr);
  const auto all = records.take();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].descriptor.Id, 16);
  EXPECT_EQ(all[0].descriptor.Level, os::TRACE_LEVEL_INFORMATION);
  EXPECT_EQ(all[0].descriptor.Keyword, 0u);
  EXPECT_EQ(all[0].descriptor.Channel, 0);
  EXPECT_EQ(all[0].descriptor.Opcode, 0);
  EXPECT_EQ(all[0].descriptor.Task, 0);
  EXPECT_EQ(all[0].descriptor.Version, 0);
  EXPECT_EQ(all[0].data, std::string("Trace : 42\n", 12));  // with its terminating zero
  EXPECT_EQ(all[1].data, std::string("NULL", 5));
  EXPECT_EQ(all[0].processId, os::currentProcessId());
}

TEST(WriteTraceLine, LongestLineKeepsItsZero) {
  TempMachineRoot root;
  skerry::test::RecordCollector records(kSkerryTraceProviderGuid, os::TRACE_LEVEL_VERBOSE);
  RegisterTraceProvider();
  records.enable();
  WriteTraceLine("%s", std::string(600, 'y').c_str());
  const auto all = records.take();
  ASSERT_EQ(all.size(), 1u);
  // The 600 characters are cut to 498, and the terminating zero is still appended, giving 499
  // bytes.
  EXPECT_EQ(all[0].data.size(), 499u);
  EXPECT_EQ(all[0].data, std::string(498, 'y') + '\0');
}

// Event 16 is informational: sessions at level 0 (all) or at 4 and above get it.
TEST(WriteTraceLine, SessionLevelDecides) {
  struct Case {
    BYTE level;
    bool written;
  };
  // The cases cover both sides of level 4 and 255, the top of the BYTE range.
  const Case cases[] = {{0, true}, {1, false}, {3, false}, {4, true}, {5, true}, {255, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    // Each case gets a fresh root and collector. The collector's destructor stops its session
    // before the next case starts.
    TempMachineRoot root;
    skerry::test::RecordCollector records(kSkerryTraceProviderGuid, c.level);
    RegisterTraceProvider();
    records.enable();
    // IsTraceLineEnabled has to agree with whether a record actually arrives.
    EXPECT_EQ(IsTraceLineEnabled(), c.written);
    WriteTraceLine("Level : probe\n");
    EXPECT_EQ(records.take().size(), c.written ? 1u : 0u);
  }
}

// First the provider is registered with no session. Then a TraceCapture session enables it, and
// unregistering or registering twice in a row must change nothing. Only the line written after the
// final registration may be captured.
TEST(WriteTraceLine, NothingWhileNoSessionOrUnregistered) {
  TempMachineRoot root;
  RegisterTraceProvider();
  EXPECT_FALSE(IsTraceLineEnabled());
  WriteTraceLine("Nobody : listens\n");  // neither blocks nor fails

  TraceCapture capture;
  EXPECT_TRUE(IsTraceLineEnabled());
  UnregisterTraceProvider();
  EXPECT_FALSE(IsTraceLineEnabled());
  WriteTraceLine("Unregistered : dropped\n");
  UnregisterTraceProvider();  // nothing when not registered
  RegisterTraceProvider();
  RegisterTraceProvider();  // nothing when registered
  EXPECT_TRUE(IsTraceLineEnabled());
  WriteTraceLine("Registered : again\n");
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"Registered : again\n"});
}

// Leaving the inner scope destroys the TraceCapture, which ends its session. With no session left,
// the provider reports disabled.
TEST(WriteTraceLine, StoppingTheSessionDisablesTheProvider) {
  TempMachineRoot root;
  {
    TraceCapture capture;
    EXPECT_TRUE(IsTraceLineEnabled());
  }
  EXPECT_FALSE(IsTraceLineEnabled());
}

}  // namespace
