// The service's own session: started only when the AutoLogger's "Start" reads 0, ended through
// g_Event_LogSession, and the stop path that asks the AutoLogger's session to stop instead.
#include <gtest/gtest.h>

#include "os/file.h"
#include "os/registry.h"
#include "service/registry/registry_keys.h"
#include "service/worker/tracing.h"
#include "tests/support/machine_root.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_tracing/trace_session_fixture.h"

namespace {

using namespace skerry::test;
using Lines = std::vector<std::string>;

// The key path as the Registry helpers print it; the expected read line below is built from it.
const std::string kAutoLoggerKeyText = "SYSTEM\\CurrentControlSet\\Control\\WMI\\AutoLogger\\WwanSkerrySvc";

// Creates or opens the key under the temporary machine root and writes Start as a DWORD. A failed
// ASSERT here returns only from this helper.
void provisionAutoLogger(DWORD start) {
  os::RegistryKey key;
  ASSERT_EQ(os::RegistryKey::create(os::RegRoot::LocalMachine, regkey::kAutoLogger, os::KEY_ALL_ACCESS, key),
            ERROR_SUCCESS);
  ASSERT_EQ(key.setDword(L"Start", start), ERROR_SUCCESS);
}

// Returns false when either the key or the value is absent, so a caller can tell a missing value
// apart from a stored one.
bool startValue(DWORD& out) {
  os::RegistryKey key;
  return os::RegistryKey::open(os::RegRoot::LocalMachine, regkey::kAutoLogger, os::KEY_READ, key) == ERROR_SUCCESS &&
         key.queryDword(L"Start", out) == ERROR_SUCCESS;
}

// Searches every running session for an exact match; std::wstring == compares with case.
bool sessionRuns(const std::wstring& name) {
  for (const os::TraceSessionInfo& session : os::queryAllTraceSessions())
    if (session.name == name) return true;
  return false;
}

// Formats a handle the way the service's trace line does: "0x" followed by 16 uppercase hex
// digits, so 0x2A becomes "0x000000000000002A". The handle is first cast to unsigned.
std::string handleText(os::TRACEHANDLE handle) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016X", static_cast<unsigned>(handle));
  return text;
}

// Each test leaves the process as it found it (the binary may run all of them in one process).
class AutoLogger : public ::testing::Test {
 protected:
  // The provider is registered for each test. TearDown closes g_Event_LogSession before
  // unregistering, so no event handle or provider registration carries over into the next test.
  void SetUp() override { RegisterTraceProvider(); }
  void TearDown() override {
    g_Event_LogSession.close();
    UnregisterTraceProvider();
  }
  // Gives each test its own machine state; the table-driven tests also create a nested root for
  // each case.
  TempMachineRoot root_;
};

TEST_F(AutoLogger, IsStartedUnlessStartReadsZero) {
  struct Case {
    const char* label;
    void (*provision)();
    bool started;
  };
  // Only a DWORD 0 suppresses the service's own session. A missing key, a missing value, any other
  // number, and even the string "0" all leave it started.
  const Case cases[] = {
      {"no key", [] {}, true},
      {"no value",
       [] {
         os::RegistryKey key;
         os::RegistryKey::create(os::RegRoot::LocalMachine, regkey::kAutoLogger, os::KEY_ALL_ACCESS, key);
       },
       true},
      {"0", [] { provisionAutoLogger(0); }, false},
      {"1", [] { provisionAutoLogger(1); }, true},
      {"2", [] { provisionAutoLogger(2); }, true},
      {"text \"0\"",
       [] {
         os::RegistryKey key;
         os::RegistryKey::create(os::RegRoot::LocalMachine, regkey::kAutoLogger, os::KEY_ALL_ACCESS, key);
         key.setString(L"Start", L"0");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh root for each case keeps one case's registry writes from reaching the next.
    TempMachineRoot root;
    c.provision();
    EXPECT_EQ(IsAutoLoggerStarted(), c.started);
  }
}

TEST_F(AutoLogger, StartZeroRunsTheOwnSessionOnceAndWritesTheEtlFile) {
  provisionAutoLogger(0);
  TraceCapture capture;

  // True means the service started its own session because Start read 0.
  ASSERT_TRUE(StartTraceSessionIfNeeded());
  DWORD start = 0;
  ASSERT_TRUE(startValue(start));
  // The service flips Start from 0 to 1 and flushes the key; the expected lines below show this.
  EXPECT_EQ(start, 1u);
  // The session comes up asynchronously, so the test waits for its start line before checking that
  // the session exists.
  ASSERT_TRUE(capture.waitFor("StartETWTrace : Log session start OK, waiting for service stop.\n"));
  EXPECT_TRUE(sessionRuns(L"WwanSkerrySvc"));
  EXPECT_TRUE(g_Event_LogSession.exists());
  PropertiesBlock query;
  // Querying by an all-lowercase name still finds the session, because session names compare
  // without case.
  ASSERT_EQ(os::ControlTraceW(0, L"wwanskerrysvc", query.get(), os::EVENT_TRACE_CONTROL_QUERY), ERROR_SUCCESS);
  EXPECT_EQ(query.logFileName(), L"c:\\windows\\System32\\LogFiles\\WMI\\WwanSkerrySvc.etl");
  // After a query, HistoricalContext holds the session handle; it is used to build the expected
  // StartTrace line.
  const os::TRACEHANDLE session = query->Wnode.HistoricalContext;

  WriteTraceLine("Test : while the session runs\n");
  EndTraceSession();
  EXPECT_FALSE(g_Event_LogSession.exists());
  EXPECT_FALSE(sessionRuns(L"WwanSkerrySvc"));

  // The order is: the registry read of 0, the write of 1 with a flush, the StartTrace result, the
  // start notice, the test's own line, and finally the stop signal.
  Lines expected{"Registry::queryRegistryDWORD : Key: " + kAutoLoggerKeyText + ", Name: Start, value: 0\n",
                 "Registry::setRegistryDWORD : Set Registry \"Start\" -> 1\n",
                 "Registry::setRegistryDWORD : set registry: \"Start\" -> 1 OK\n",
                 "Registry::setRegistryDWORD : RegFlushKey()\n",
                 "StartETWTrace : StartTrace() OK, SessionHandle=" + handleText(session) + "\n",
                 "StartETWTrace : Log session start OK, waiting for service stop.\n",
                 "Test : while the session runs\n",
                 "SkerrySvcWork::stopSkerryServiceWork : SetEvent -> g_Event_LogSession\n"};
  EXPECT_EQ(capture.lines(), expected);

  // The session's file holds what was written while the provider was enabled in it.
  const std::string etl = root_.hostPath("drive_c/windows/System32/LogFiles/WMI/WwanSkerrySvc.etl");
  os::TRACE_LOGFILE_HEADER header;
  const auto records = readEtl({L"c:\\windows\\System32\\LogFiles\\WMI\\WwanSkerrySvc.etl"}, &header);
  // The registry lines and the StartTrace line come before the first line in the file.
  EXPECT_EQ(textsOf(records), (Lines{"StartETWTrace : Log session start OK, waiting for service stop.\n",
                                     "Test : while the session runs\n",
                                     "SkerrySvcWork::stopSkerryServiceWork : SetEvent -> g_Event_LogSession\n"}));
  EXPECT_EQ(header.LoggerName, L"WwanSkerrySvc");
  // The size is in megabytes as set, while BufferSize is in bytes: 4096 here is 4 KB.
  EXPECT_EQ(header.MaximumFileSize, 10u);
  EXPECT_EQ(header.BufferSize, 4096u);
  EXPECT_EQ(header.LogFileMode, os::EVENT_TRACE_FILE_MODE_CIRCULAR | os::EVENT_TRACE_NO_PER_PROCESSOR_BUFFERING);
  EXPECT_TRUE(header.SessionGuid == kSkerryTraceSessionGuid);
  // A nonzero EndTime shows that the session was stopped and its file closed.
  EXPECT_NE(header.EndTime, 0);
  // The guest path maps to a host file under drive_c of the temporary root.
  EXPECT_TRUE(os::fileExists(os::windowsPath(etl)));

  // The next run, after a reboot, finds "Start" at 1: the AutoLogger owns the session now.
  capture.clear();
  // Start now reads 1, so the call returns false and no session is started.
  EXPECT_FALSE(StartTraceSessionIfNeeded());
  EXPECT_FALSE(sessionRuns(L"WwanSkerrySvc"));
}

TEST_F(AutoLogger, WithoutOwnSessionTheStopAsksTheAutoLoggersSessionToStop) {
  struct Case {
    const char* label;
    void (*provision)();
  };
  // With Start at 1, or with no key at all, the service starts no session, so g_Event_LogSession
  // stays unset.
  const Case cases[] = {{"Start 1", [] { provisionAutoLogger(1); }}, {"no key", [] {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    c.provision();
    TraceCapture capture;
    EXPECT_FALSE(StartTraceSessionIfNeeded());
    EXPECT_FALSE(g_Event_LogSession.exists());
    // Cleared so that only the stop path's lines are compared.
    capture.clear();
    EndTraceSession();
    // With no g_Event_LogSession, ending falls through to StopETWTrace, which tries to stop the
    // session by name. No such session runs, so the failing ControlTrace code is traced.
    EXPECT_EQ(capture.lines(),
              (Lines{"SkerrySvcWork::stopSkerryServiceWork : g_Event_LogSession is NULL, call StopETWTrace()\n",
                     "StopETWTrace : StopETWTrace is calling ControlTrace(stop)\n",
                     "StopETWTrace : StopETWTrace ControlTrace(stop) failed with 4201\n"}));
    os::RegistryKey key;
    // The key exists only where the case provisioned it; the stop path does not create it.
    EXPECT_EQ(os::RegistryKey::open(os::RegRoot::LocalMachine, regkey::kAutoLogger, os::KEY_READ, key) ==
                  ERROR_SUCCESS,
              std::string(c.label) != "no key");  // never created by the service
  }
}

TEST_F(AutoLogger, StopEtwTraceStopsARunningSessionByName) {
  // Stands in for the session the AutoLogger started at boot.
  PropertiesBlock properties;
  // A circular file session with a 1 MB cap, set up the way the AutoLogger's session is.
  properties->LogFileMode = os::EVENT_TRACE_FILE_MODE_CIRCULAR;
  properties->MaximumFileSize = 1;
  properties.setLogFile(L"C:\\autologger.etl");
  os::TRACEHANDLE session = 0;
  ASSERT_EQ(os::StartTraceW(&session, L"WwanSkerrySvc", properties.get()), ERROR_SUCCESS);
  // Enables the service's provider, so StopETWTrace's own trace lines can reach this session.
  ASSERT_EQ(os::EnableTraceEx2(session, &kSkerryTraceProviderGuid, os::EVENT_CONTROL_CODE_ENABLE_PROVIDER,
                               os::TRACE_LEVEL_VERBOSE, 0, 0, 0, nullptr),
            ERROR_SUCCESS);
  TraceCapture capture;
  StopETWTrace();
  EXPECT_EQ(capture.lines(), (Lines{"StopETWTrace : StopETWTrace is calling ControlTrace(stop)\n",
                                    "StopETWTrace : StopETWTrace ControlTrace stop trace success!\n"}));
  EXPECT_FALSE(sessionRuns(L"WwanSkerrySvc"));
  // Only the line written before the stop reaches the file; the success line comes after the
  // session has ended.
  EXPECT_EQ(textsOf(readEtl({L"C:\\autologger.etl"})),
            Lines{"StopETWTrace : StopETWTrace is calling ControlTrace(stop)\n"});
  // The owner learns it when it next uses its handle.
  PropertiesBlock after;
  EXPECT_EQ(os::ControlTraceW(session, nullptr, after.get(), os::EVENT_TRACE_CONTROL_STOP),
            os::ERROR_WMI_INSTANCE_NOT_FOUND);
}

TEST_F(AutoLogger, SessionThreadTracesAStartFailure) {
  PropertiesBlock properties;
  // A real-time session with no log file holds the name, so StartETWTrace's own StartTrace call is
  // refused.
  properties->LogFileMode = os::EVENT_TRACE_REAL_TIME_MODE;
  properties->LogFileNameOffset = 0;
  os::TRACEHANDLE taken = 0;
  ASSERT_EQ(os::StartTraceW(&taken, L"WwanSkerrySvc", properties.get()), ERROR_SUCCESS);
  TraceCapture capture;
  StartETWTrace();  // returns at once: the name is taken
  // The expected lines are pinned exactly as traced, including where the newline falls in the
  // first line and the zero handle.
  EXPECT_EQ(capture.lines(),
            (Lines{"StartETWTrace : StartTrace() failed with 183\n, SessionHandle=0x0000000000000000",
                   "StartETWTrace : cleanup with SessionHandle=0x0000000000000000\n"}));
  PropertiesBlock stop;
  // Stops the session that holds the name, so later tests can use it again.
  EXPECT_EQ(os::ControlTraceW(taken, nullptr, stop.get(), os::EVENT_TRACE_CONTROL_STOP), ERROR_SUCCESS);
}

}  // namespace
