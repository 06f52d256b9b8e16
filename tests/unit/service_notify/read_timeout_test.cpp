// The service's pipe server is never held by a client that connects and stays silent: the
// read ends at its time-out (the client is dropped, traced) or at the worker's stop.
#include <gtest/gtest.h>

#include <string>

#include "os/process.h"
#include "os/session.h"
#include "service/notify/notify_ui.h"
#include "service/notify/pipe_server_control.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_notify/notify_fixture.h"

namespace {

using skerry::test::eventually;
using skerry::test::NotifyFixture;
using skerry::test::TraceCapture;

std::string pid(std::uint32_t id) { return std::to_string(id); }

class ReadTimeOut : public NotifyFixture {
 protected:
  // The app, started by the service, connects to the service's pipe and sends nothing.
  DWORD startMuteApp() {
    logOn(appEnvironment("mute"));
    const DWORD app = CallFlashNotification(NotificationAppPath());
    EXPECT_NE(app, 0u);
    started_.push_back(app);
    return app;
  }
};

TEST_F(ReadTimeOut, ASilentClientIsDroppedAfterTheTimeOutAndTheNextIsServed) {
  skerry::test::ScaledClock clock(0.01);  // the 5000 ms time-out takes 50 ms
  startPipeServer();
  allowUi(true, true);
  TraceCapture capture;
  const DWORD mute = startMuteApp();
  ASSERT_TRUE(capture.waitFor("CFileIo::CreatePipeServer : no message within 5000 ms, client dropped, process ID: " +
                              pid(mute) + "\n"));
  os::terminateProcess(mute, 0);
  ASSERT_TRUE(eventually([&] { return appProcesses().empty(); }));

  // The next client is heard: the app's "UI START", answered with "echo".
  std::remove(recordPath().c_str());
  os::logoffSession(1);
  logOn(appEnvironment("hello"));
  const DWORD app = CallFlashNotification(NotificationAppPath());
  ASSERT_NE(app, 0u);
  started_.push_back(app);
  EXPECT_TRUE(capture.waitFor("CFileIo::CreatePipeServer : received message from UI: UI START\n"));
}

TEST_F(ReadTimeOut, TheWorkersStopWakesAReadFromASilentClient) {
  skerry::test::ScaledClock clock(10.0);  // the time-out is far away: only the stop can end the read
  startPipeServer();
  TraceCapture capture;
  startMuteApp();
  ASSERT_TRUE(eventually([&] { return readLines(recordPath()).size() >= 2; }));  // connected
  SkerrySvcWork::getInstance()->m_bRunning = false;
  EXPECT_TRUE(StopNotificationPipeServer(2000));
  EXPECT_FALSE(IsNotificationPipeServerRunning());
  for (const std::string& line : capture.lines())
    EXPECT_EQ(line.find("no message within"), std::string::npos) << line;
}

}  // namespace
