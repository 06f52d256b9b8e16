// "skerry-machine trace" as a person uses it, in a process of its own: following the service's
// provider live, showing a session file, listing and stopping sessions. The tool's session and
// this process's provider meet only through the machine root.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/text_conversion.h"
#include "os/process.h"
#include "service/worker/tracing.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_tracing/trace_session_fixture.h"

namespace {

using namespace skerry::test;
using Lines = std::vector<std::string>;

constexpr DWORD kToolEndMs = 20000;

class TraceTool : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTraceProvider(); }
  void TearDown() override { UnregisterTraceProvider(); }

  // Starts the tool with its output going to a file of the machine root.
  os::Process start(std::vector<std::wstring> arguments, const std::string& output) {
    arguments.insert(arguments.begin(), {L"--stdout", text::utf8ToWide(root_.hostPath(output))});
    os::ProcessStartInfo info;
    info.path = text::utf8ToWide(builtBinary("skerry-machine"));
    info.arguments = std::move(arguments);
    os::Process process;
    EXPECT_EQ(os::Process::start(info, process), ERROR_SUCCESS);
    return process;
  }
  DWORD finish(os::Process& process) {
    EXPECT_EQ(process.wait(kToolEndMs), WAIT_OBJECT_0);
    DWORD code = 0;
    process.exitCode(code);
    return code;
  }
  static bool waitUntil(bool (*condition)()) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  static bool sessionRuns(const std::wstring& name) {
    for (const auto& session : os::queryAllTraceSessions())
      if (session.name == name) return true;
    return false;
  }
  TempMachineRoot root_;
};

TEST_F(TraceTool, FollowPrintsTheServiceLinesOfAnotherProcess) {
  os::Process tool = start({L"trace", L"follow", L"--name", L"FollowTest", L"--count", L"2"}, "follow.txt");
  // This process learns of the tool's session through the machine root.
  ASSERT_TRUE(waitUntil([] { return IsTraceLineEnabled(); }));
  WriteTraceLine("First : line %d\n", 1);
  WriteTraceLine("Second : line %s\n", "two");
  EXPECT_EQ(finish(tool), 0u);
  EXPECT_EQ(readTextFile(root_.hostPath("follow.txt")), "First : line 1\nSecond : line two\n");
  ASSERT_TRUE(waitUntil([] { return !IsTraceLineEnabled(); }));
}

TEST_F(TraceTool, StopEtwTraceStopsTheSessionOfAnotherProcess) {
  // The tool holds a session under the AutoLogger's name, as the AutoLogger would.
  os::Process tool = start({L"trace", L"follow", L"--name", L"WwanSkerrySvc"}, "follow.txt");
  // Its session exists before it enables the provider; wait for both.
  ASSERT_TRUE(waitUntil([] { return sessionRuns(L"WwanSkerrySvc") && IsTraceLineEnabled(); }));
  TraceCapture capture;
  StopETWTrace();
  EXPECT_EQ(capture.lines(), (Lines{"StopETWTrace : StopETWTrace is calling ControlTrace(stop)\n",
                                    "StopETWTrace : StopETWTrace ControlTrace stop trace success!\n"}));
  EXPECT_EQ(finish(tool), 0u);  // its session ended, so does the tool
  EXPECT_FALSE(sessionRuns(L"WwanSkerrySvc"));
  EXPECT_EQ(readTextFile(root_.hostPath("follow.txt")), "StopETWTrace : StopETWTrace is calling ControlTrace(stop)\n");
}

TEST_F(TraceTool, ShowPrintsAFileListAndStopWork) {
  PropertiesBlock properties;
  properties->LogFileMode = os::EVENT_TRACE_FILE_MODE_CIRCULAR;
  properties->MaximumFileSize = 10;
  properties.setLogFile(L"C:\\shown.etl");
  os::TRACEHANDLE session = 0;
  ASSERT_EQ(os::StartTraceW(&session, L"Shown", properties.get()), ERROR_SUCCESS);
  ASSERT_EQ(os::EnableTraceEx2(session, &kSkerryTraceProviderGuid, os::EVENT_CONTROL_CODE_ENABLE_PROVIDER, 5, 0, 0, 0,
                               nullptr),
            ERROR_SUCCESS);
  WriteTraceLine("Shown : one\n");
  WriteTraceLine("Shown : two\n");

  os::Process list = start({L"trace", L"list"}, "list.txt");
  EXPECT_EQ(finish(list), 0u);
  const std::string listed = readTextFile(root_.hostPath("list.txt"));
  EXPECT_NE(listed.find("Session Shown (process " + std::to_string(os::currentProcessId()) + ")\n"), std::string::npos)
      << listed;
  EXPECT_NE(listed.find("    Provider {89FF445E-1FA7-42CF-81E7-BCE9EC56B5F5} level 5 keywords 0x0/0x0\n"),
            std::string::npos)
      << listed;

  os::Process stop = start({L"trace", L"stop", L"shown"}, "stop.txt");
  EXPECT_EQ(finish(stop), 0u);
  EXPECT_FALSE(sessionRuns(L"Shown"));

  os::Process show = start({L"trace", L"show", L"C:\\shown.etl"}, "show.txt");
  EXPECT_EQ(finish(show), 0u);
  EXPECT_EQ(readTextFile(root_.hostPath("show.txt")), "Shown : one\nShown : two\n");

  os::Process missing = start({L"trace", L"stop", L"Shown"}, "stop2.txt");
  EXPECT_EQ(finish(missing), 1u);
}

}  // namespace
