// The service's end of the notification channel against a stand-in app: who gets started,
// who gets messages, and who the pipes refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "os/clock.h"
#include "os/pipe.h"
#include "os/process.h"
#include "os/session.h"
#include "service/conditions/condition_check.h"
#include "service/flash/file_io.h"
#include "service/notify/notify_ui.h"
#include "service/notify/pipe_server_control.h"
#include "service/session/enum_user_logon_session.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_notify/notify_fixture.h"

namespace {

using skerry::test::eventually;
using skerry::test::kSettleMs;
using skerry::test::NotifyFixture;
using skerry::test::ScaledClock;
using skerry::test::TraceCapture;

// Exact whole-line match, used on the lines a fake app records.
bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Whether any captured trace line starts with `prefix`.
bool traced(const TraceCapture& capture, const std::string& prefix) {
  for (const std::string& line : capture.lines())
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

// Formats a process ID the way the traces print it, so expected trace lines can be built from it.
std::string pid(std::uint32_t id) { return std::to_string(id); }

// Fixture for the notification channel tests; each test arranges the sessions, the UI permission
// flags and any fake apps itself.
class Channel : public NotifyFixture {
 protected:
  // The service worker singleton, whose sendMessageToUIThread and CreateFileToApp are the entry
  // points under test.
  SkerrySvcWork* worker() { return SkerrySvcWork::getInstance(); }
};

// ---- Sessions and permission ----

TEST_F(Channel, CurrentSessionIsTheFirstActiveOne) {
  TraceCapture capture;
  EXPECT_EQ(EnumUserLogonSession::GetCurrentSessionId(), 0u);  // only the services session
  EXPECT_TRUE(capture.waitFor("EnumUserLogonSession::GetCurrentSessionId : returns 0\n"));

  const std::string user = skerry::test::currentUserName();
  // Session 2 is disconnected, so it is not counted and the result stays 0.
  os::SessionInfo idle{2, user, os::SessionState::Disconnected, false, {}};
  ASSERT_EQ(os::logonSession(idle), ERROR_SUCCESS);
  EXPECT_EQ(EnumUserLogonSession::GetCurrentSessionId(), 0u);
  os::SessionInfo active{3, user, os::SessionState::Active, true, {}};
  ASSERT_EQ(os::logonSession(active), ERROR_SUCCESS);
  // Session 5 is active too, but 3 is expected: it logged on first and has the lower number.
  os::SessionInfo later{5, user, os::SessionState::Active, false, {}};
  ASSERT_EQ(os::logonSession(later), ERROR_SUCCESS);
  EXPECT_EQ(EnumUserLogonSession::GetCurrentSessionId(), 3u);
}

TEST_F(Channel, TheUiIsPermittedOnlyWithBothFlagsAndALoggedOnUser) {
  // Each case sets both UI flags and whether session 1 is logged on; only the case with all three
  // true is permitted.
  struct Case {
    bool uiAllowed, allowCallUi, loggedOn, permitted;
  } cases[] = {
      {true, true, true, true},    {false, true, true, false}, {true, false, true, false},
      {false, false, true, false}, {true, true, false, false},
  };
  for (const Case& c : cases) {
    // Logging off session 1 when the case needs nobody logged on undoes whatever the previous case
    // left behind.
    if (c.loggedOn)
      logOn();
    else
      os::logoffSession(1);
    allowUi(c.uiAllowed, c.allowCallUi);
    EXPECT_EQ(IsUiCallPermitted(), c.permitted)
        << c.uiAllowed << c.allowCallUi << c.loggedOn;
    // Every case ends logged off, so the next case starts from the same state.
    os::logoffSession(1);
  }
}

// ---- Starting the app ----

TEST_F(Channel, WithNobodyLoggedOnNoProcessStartsAndNothingIsSent) {
  // A listener under the app's pipe name would see anything the service wrote.
  startFakeApp(false, "serve", foreignRecordPath());
  // The fake app's first recorded line, "args " with nothing after it, shows it is up. The pipe
  // wait that follows shows it owns the app's pipe name.
  ASSERT_TRUE(eventually([&] { return has(readLines(foreignRecordPath()), "args "); }));
  ASSERT_EQ(os::waitNamedPipe(kNotificationPipeName, kSettleMs), ERROR_SUCCESS);
  allowUi(true, true);
  TraceCapture capture;

  // A process ID of 0 means nothing was started, because the only session is 0.
  EXPECT_EQ(CallFlashNotification(NotificationAppPath()), 0u);
  EXPECT_TRUE(capture.waitFor("CallFlashNotification : GetCurrentSessionId returns 0. no-one logged in\n"));
  worker()->sendMessageToUIThread(L"Preparing...");
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::sendMessageToUIThread : UI APP is not allowed to show.\n"));

  EXPECT_TRUE(appProcesses().empty());
  // The foreign server's record holds only its start line: nothing the service tried to send
  // reached it.
  EXPECT_EQ(readLines(foreignRecordPath()), std::vector<std::string>{"args "});
}

TEST_F(Channel, AMessageStartsTheAppInTheUsersSessionAndIsDeliveredOnceItsPipeExists) {
  ScaledClock clock(1.0);  // the app's real start-up must fit the documented 10 checks
  logOn(appEnvironment());
  allowUi(true, true);
  TraceCapture capture;
  worker()->sendMessageToUIThread(L"Preparing...");

  // Exactly one app process must exist after a single message, and the global UI process ID must
  // name it.
  const std::vector<std::uint32_t> apps = appProcesses();
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(g_dwUIProcessID.load(), apps[0]);
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::sendMessageToUIThread : Call UI APP success, process ID: " +
                              pid(apps[0]) + "\n"));
  EXPECT_TRUE(capture.contains("CallFlashNotification : --, PID: " + pid(apps[0]) + "\n"));
  // The record path reached the app only through the session's environment; no arguments.
  ASSERT_TRUE(eventually([&] { return has(readLines(recordPath()), "Preparing..."); }));
  // "args " with nothing after it shows no command-line arguments were passed; the message arrives
  // through the pipe afterwards.
  EXPECT_EQ(readLines(recordPath()), (std::vector<std::string>{"args ", "Preparing..."}));

  // A running app is used as it is: no second start.
  worker()->sendMessageToUIThread(L"45% complete");
  ASSERT_TRUE(eventually([&] { return has(readLines(recordPath()), "45% complete"); }));
  // A second message reuses the running app, so the count stays at one.
  EXPECT_EQ(appProcesses().size(), 1u);
}

TEST_F(Channel, TheCommandLineWordsBecomeTheAppsArguments) {
  // appEnvironment("silent") starts the app without serving its pipe. Each case needs only the
  // recorded arguments, not a delivered message.
  logOn(appEnvironment("silent"));
  struct Case {
    std::optional<std::wstring> commandLine;
    std::string recorded;
  } cases[] = {{L" ResetOnly", "args ResetOnly"}, {L" Battery2", "args Battery2"},
               {std::nullopt, "args "}};
  for (const Case& c : cases) {
    // The record is removed first so each case reads only its own app's lines.
    std::remove(recordPath().c_str());
    const DWORD started = CallFlashNotification(NotificationAppPath(), c.commandLine);
    ASSERT_NE(started, 0u);
    started_.push_back(started);
    EXPECT_EQ(g_dwUIProcessID.load(), started);
    EXPECT_TRUE(eventually([&] { return has(readLines(recordPath()), c.recorded); })) << c.recorded;
    // Each started app is ended before the next case, so only one app runs at a time.
    os::terminateProcess(started, 0);
  }
}

TEST_F(Channel, AnAppWhosePipeNeverComesIsWaitedForTenTimesAndTheMessageDropped) {
  // At a scale of 0.01 the ten start-up waits pass quickly.
  ScaledClock clock(0.01);
  logOn(appEnvironment("silent"));
  allowUi(true, true);
  TraceCapture capture;
  worker()->sendMessageToUIThread(L"Preparing...");
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::sendMessageToUIThread : WaitNamedPipeW is FALSE\n"));
  // Counts 0 to 9 must each be traced and 10 must not be. That makes exactly ten waits before the
  // message is dropped.
  for (int count = 0; count < 10; ++count)
    EXPECT_TRUE(capture.contains("SkerrySvcWork::sendMessageToUIThread : Wait UI APP startup. Count: " +
                                 std::to_string(count) + "\n"))
        << count;
  EXPECT_FALSE(capture.contains("SkerrySvcWork::sendMessageToUIThread : Wait UI APP startup. Count: 10\n"));
  EXPECT_EQ(appProcesses().size(), 1u);  // started once, left running
}

TEST_F(Channel, AnAppThatCannotBeStartedAsTheSessionsUserIsReported) {
  // A session whose user does not exist makes the start as that user fail. CallFlashNotification
  // returns 0, and the worker then reports the failure and finds no pipe.
  os::SessionInfo session{1, "no-such-user-of-skerry", os::SessionState::Active, true, {}};
  ASSERT_EQ(os::logonSession(session), ERROR_SUCCESS);
  allowUi(true, true);
  TraceCapture capture;
  EXPECT_EQ(CallFlashNotification(NotificationAppPath()), 0u);
  EXPECT_TRUE(capture.waitFor("CallFlashNotification : CreateProcessAsUser returns FALSE.\n"));
  worker()->sendMessageToUIThread(L"Preparing...");
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::sendMessageToUIThread : Call UI APP FAILED, process ID: 0\n"));
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::sendMessageToUIThread : WaitNamedPipeW is FALSE\n"));
  EXPECT_TRUE(appProcesses().empty());
}

TEST_F(Channel, MbimArrivalNeverStartsTheApp) {
  logOn(appEnvironment());
  allowUi(true, true);
  // An MBIM_ARRIVAL send with no app running must start nothing. The UI process ID stays 0 and no
  // record is written.
  worker()->CreateFileToApp(L"MBIM_ARRIVAL");
  EXPECT_TRUE(appProcesses().empty());
  EXPECT_EQ(g_dwUIProcessID.load(), 0u);
  EXPECT_TRUE(readLines(recordPath()).empty());
}

TEST_F(Channel, MbimArrivalReachesARunningApp) {
  ScaledClock clock(1.0);
  logOn(appEnvironment());
  allowUi(true, true);
  worker()->sendMessageToUIThread(L"Preparing...");
  ASSERT_TRUE(eventually([&] { return has(readLines(recordPath()), "Preparing..."); }));
  allowUi(false, false);  // sent directly: no permission needed
  worker()->CreateFileToApp(L"MBIM_ARRIVAL");
  EXPECT_TRUE(eventually([&] { return has(readLines(recordPath()), "MBIM_ARRIVAL"); }));
}

// ---- Closing the app ----

TEST_F(Channel, OutOfBoxSetupSendsNothingAndClosesTheApp) {
  logOn(appEnvironment());
  // Started with true, the way this file starts the app itself; foreign servers are started with
  // false.
  os::Process app = startFakeApp(true, "serve", recordPath());
  ASSERT_EQ(os::waitNamedPipe(kNotificationPipeName, kSettleMs), ERROR_SUCCESS);
  allowUi(false, true);  // m_bUiAllowed is false during the out-of-box setup
  TraceCapture capture;
  worker()->sendMessageToUIThread(L"Preparing...");
  // The worker closes the running app instead of writing to it. It traces the app's PID, then the
  // refusal.
  EXPECT_TRUE(capture.waitFor("ConditionCheck::KillUIAPP : KillProcess: " + pid(app.pid()) + "\n"));
  EXPECT_TRUE(capture.contains("SkerrySvcWork::sendMessageToUIThread : UI APP is not allowed to show.\n"));
  EXPECT_EQ(app.wait(kSettleMs), WAIT_OBJECT_0);
  // Closing the app also clears the stored UI process ID.
  EXPECT_EQ(g_dwUIProcessID.load(), 0u);
  EXPECT_FALSE(has(readLines(recordPath()), "Preparing..."));
}

TEST_F(Channel, KillUIAppEndsOnlyTheApp) {
  logOn();  // the app is known by its user too: the session's
  os::Process other = startFakeApp(false, "silent", foreignRecordPath());
  TraceCapture capture;
  // With no app running, KillUIAPP leaves the ID at 0 and ends nothing.
  ConditionCheck::KillUIAPP();  // none runs: nothing happens
  EXPECT_EQ(g_dwUIProcessID.load(), 0u);
  os::Process app = startFakeApp(true, "silent", recordPath());
  ConditionCheck::KillUIAPP();
  EXPECT_EQ(app.wait(kSettleMs), WAIT_OBJECT_0);
  EXPECT_EQ(g_dwUIProcessID.load(), 0u);
  EXPECT_TRUE(capture.waitFor("CFileIo::KillProcess : -- true\n"));
  // A zero-length wait timing out shows the foreign process of the same user is still running.
  EXPECT_EQ(other.wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// ---- Who the service writes to ----

TEST_F(Channel, AServerThatIsNotTheAppNeverReceivesTheServicesMessage) {
  logOn(appEnvironment());
  allowUi(true, true);
  // The app runs but has no pipe yet; a foreign program of the same user holds the name.
  os::Process app = startFakeApp(true, "silent", recordPath());
  os::Process foreign = startFakeApp(false, "serve", foreignRecordPath());
  ASSERT_EQ(os::waitNamedPipe(kNotificationPipeName, kSettleMs), ERROR_SUCCESS);
  TraceCapture capture;
  worker()->sendMessageToUIThread(L"45% complete");
  // The worker checks which process serves the pipe. It refuses the foreign one and traces that
  // process's PID.
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::CreateFileToApp : pipe server is not the UI APP, refused process ID: " +
      pid(foreign.pid()) + "\n"));
  // The refusal does not replace the stored app PID.
  EXPECT_EQ(g_dwUIProcessID.load(), app.pid());

  // Nor when no app runs at all.
  ConditionCheck::KillUIAPP();
  // After KillUIAPP clears the app ID, an MBIM_ARRIVAL send must not reach the foreign server
  // either. Its record still holds only its start line.
  worker()->CreateFileToApp(L"MBIM_ARRIVAL");
  EXPECT_EQ(readLines(foreignRecordPath()), std::vector<std::string>{"args "});
}

// ---- Who the service's pipe accepts ----

class ServicePipe : public Channel {
 protected:
  // Starts the service's own pipe server for every test in this group.
  void SetUp() override { startPipeServer(); }
  // A file in the machine root that the frame writers are given and wait on. The test creates it
  // after the writer starts, to release the writer.
  std::string gatePath() const { return machine_.hostPath("gate"); }
  void openGate() { std::ofstream(gatePath()) << "go"; }
};

// The app sends "UI START" once it is up, and the service writes "echo" back. This shows the pipe
// works in both directions.
TEST_F(ServicePipe, TheAppIsAnsweredWithEcho) {
  ScaledClock clock(1.0);
  logOn(appEnvironment("hello"));
  allowUi(true, true);
  TraceCapture capture;
  // The app sends "UI START" right after it starts; the service answers "echo".
  worker()->sendMessageToUIThread(L"Preparing...");
  EXPECT_TRUE(capture.waitFor("CFileIo::CreatePipeServer : received message from UI: UI START\n"));
  EXPECT_TRUE(eventually([&] { return has(readLines(recordPath()), "echo"); }));
}

TEST_F(ServicePipe, ASecondProcessOfTheSameUserIsRefused) {
  logOn(appEnvironment());
  os::Process app = startFakeApp(true, "serve", recordPath());
  ASSERT_EQ(os::waitNamedPipe(kNotificationPipeName, kSettleMs), ERROR_SUCCESS);
  // The stored UI PID names the running app, so the frame writer is a different process. The
  // writer is refused before its frame is read.
  g_dwUIProcessID = app.pid();
  allowUi(true, true);
  TraceCapture capture;
  os::Process writer = startFrameWriter(gatePath(), {"\\\\.\\pipe\\SkerryServicePipe", "good", "SVC alive?"});
  openGate();
  EXPECT_EQ(writer.wait(kSettleMs), WAIT_OBJECT_0);
  EXPECT_TRUE(capture.waitFor("CFileIo::CreatePipeServer : client is not the UI APP, refused process ID: " +
                              pid(writer.pid()) + "\n"));
  // The refused client's message is never traced as received, no echo reaches the app, and the app
  // keeps running.
  EXPECT_FALSE(traced(capture, "CFileIo::CreatePipeServer : received message from UI"));
  EXPECT_FALSE(has(readLines(recordPath()), "echo"));
  EXPECT_EQ(app.wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(ServicePipe, MalformedFramesFromTheAppAreDroppedAndLogged) {
  // The writer plays the app: installed under the app's name, run by the session's user, and
  // still running when the server checks who it is.
  logOn();
  // The frame writer is copied under the app's name and the app folder is pointed at it. The
  // server's check of who the client is then passes, and only the frame itself is judged.
  const std::wstring writerFolder = copyAsApp("notify_frame_writer", "writer");
  SetNotificationAppFolder(writerFolder);
  struct Case {
    const char* kind;
    const char* reason;
  } cases[] = {{"short", "frame is not 256 bytes"},
               {"long", "frame is not 256 bytes"},
               {"unterminated", "frame text is not terminated"}};
  for (const Case& c : cases) {
    // The gate is removed before each writer starts, so the writer waits until this case opens it.
    std::remove(gatePath().c_str());
    TraceCapture capture;
    os::Process writer = startNamedLikeApp(
        writerFolder, {"NOTIFY_WRITER_STAY=1"},
        {text::utf8ToWide(gatePath()), kServicePipeName, text::utf8ToWide(c.kind)});
    // Storing the writer's PID as the UI app lets it through the process check.
    g_dwUIProcessID = writer.pid();
    openGate();
    EXPECT_TRUE(capture.waitFor(std::string("CFileIo::CreatePipeServer : message dropped: ") + c.reason + "\n"))
        << c.kind;
    EXPECT_FALSE(traced(capture, "CFileIo::CreatePipeServer : received message from UI")) << c.kind;
    std::remove(gatePath().c_str());
    EXPECT_EQ(writer.wait(kSettleMs), WAIT_OBJECT_0);
  }
}

TEST_F(ServicePipe, AMessageWhileTheUiIsNotAllowedClosesTheApp) {
  // The app itself writes (its "UI START"), so the app the service hears from is the one it
  // closes.
  logOn(appEnvironment("hello"));
  // With m_bUiAllowed false, the app's own "UI START" makes the server close the app it hears
  // from.
  allowUi(false, true);
  TraceCapture capture;
  const DWORD app = CallFlashNotification(NotificationAppPath());
  ASSERT_NE(app, 0u);
  started_.push_back(app);
  EXPECT_TRUE(capture.waitFor("CFileIo::CreatePipeServer : received message from UI: UI START\n"));
  EXPECT_TRUE(capture.waitFor("CFileIo::CreatePipeServer : UI APP is not allowed to show.\n"));
  EXPECT_TRUE(capture.waitFor("ConditionCheck::KillUIAPP : KillProcess: " + pid(app) + "\n"));
  EXPECT_TRUE(eventually([&] { return appProcesses().empty(); }));
}

TEST_F(ServicePipe, TheWorkersStopEndsThePipeServer) {
  EXPECT_TRUE(IsNotificationPipeServerRunning());
  // m_bRunning is cleared before the stop is requested.
  SkerrySvcWork::getInstance()->m_bRunning = false;
  EXPECT_TRUE(StopNotificationPipeServer(kSettleMs));
  EXPECT_FALSE(IsNotificationPipeServerRunning());
  // After the stop, nothing serves the service pipe name any more.
  EXPECT_NE(os::waitNamedPipe(kServicePipeName, 0), ERROR_SUCCESS);
  // A server task started after the stop ends at once.
  std::atomic<DWORD> result{99};
  os::Event done = os::Event::create(true);
  ASSERT_EQ(pool_->Submit(CFileIo::CreatePipeServer, nullptr,
                          [&result, done](DWORD r) {
                            result = r;
                            done.set();
                          },
                          1),
            1);
  EXPECT_EQ(done.wait(kSettleMs), WAIT_OBJECT_0);
  // A server task submitted while m_bRunning is false returns 0 at once and does not mark the
  // server running.
  EXPECT_EQ(result.load(), 0u);
  EXPECT_FALSE(IsNotificationPipeServerRunning());
}

TEST(ServicePipeAlone, AServerThatCannotCreateThePipeEndsTheTask) {
  skerry::test::TempMachineRoot machine;
  os::PipeServer holder;
  // The pipe name is already held by this process, so the server cannot create its own pipe.
  ASSERT_EQ(os::PipeServer::create(kServicePipeName, holder), ERROR_SUCCESS);
  // m_bRunning is true during the call, so the result of 1 comes from the failed pipe creation,
  // not from a stop. The flag is cleared afterwards.
  SkerrySvcWork::getInstance()->m_bRunning = true;
  TraceCapture capture;
  EXPECT_EQ(CFileIo::CreatePipeServer(nullptr), 1u);
  SkerrySvcWork::getInstance()->m_bRunning = false;
  EXPECT_FALSE(IsNotificationPipeServerRunning());
}

}  // namespace
