// Only the real app can talk to the service: a program named like the app but installed
// elsewhere, or the installed app run by another user, is refused by both pipes, never becomes
// g_dwUIProcessID and is never taken for the app.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/pipe.h"
#include "os/process.h"
#include "service/conditions/condition_check.h"
#include "service/notify/app_identity.h"
#include "service/notify/notify_ui.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_notify/notify_fixture.h"

namespace {

using skerry::test::eventually;
using skerry::test::kSettleMs;
using skerry::test::NotifyFixture;
using skerry::test::TraceCapture;

std::string pid(std::uint32_t id) { return std::to_string(id); }

bool traced(const TraceCapture& capture, const std::string& prefix) {
  for (const std::string& line : capture.lines())
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

class PeerIdentity : public NotifyFixture {
 protected:
  void SetUp() override { startPipeServer(); }
  SkerrySvcWork* worker() { return SkerrySvcWork::getInstance(); }

  // An impostor in "hello" mode holds the app's pipe and writes "UI START" to the service's:
  // neither pipe deals with it, and nothing takes it for the app.
  void expectRefusedByBothPipes(os::Process& impostor, TraceCapture& capture) {
    EXPECT_TRUE(capture.waitFor("CFileIo::CreatePipeServer : client is not the UI APP, refused process ID: " +
                                pid(impostor.pid()) + "\n"));
    EXPECT_FALSE(traced(capture, "CFileIo::CreatePipeServer : received message from UI"));
    EXPECT_EQ(g_dwUIProcessID.load(), 0u);

    ASSERT_EQ(os::waitNamedPipe(kNotificationPipeName, kSettleMs), ERROR_SUCCESS);
    worker()->CreateFileToApp(L"MBIM_ARRIVAL");
    EXPECT_TRUE(capture.waitFor(
        "SkerrySvcWork::CreateFileToApp : pipe server is not the UI APP, refused process ID: " +
        pid(impostor.pid()) + "\n"));
    EXPECT_EQ(g_dwUIProcessID.load(), 0u);

    // Not the app: KillUIAPP leaves it running.
    ConditionCheck::KillUIAPP();
    EXPECT_EQ(g_dwUIProcessID.load(), 0u);
    EXPECT_EQ(impostor.wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(IsNotificationApp(impostor.pid()));
  }
};

TEST_F(PeerIdentity, AProgramNamedLikeTheAppElsewhereIsRefusedByBothPipes) {
  logOn();
  allowUi(true, true);
  const std::wstring elsewhere = copyAsApp("notify_fake_app", "elsewhere");
  TraceCapture capture;
  os::Process impostor = startNamedLikeApp(
      elsewhere, {"NOTIFY_FAKE_RECORD=" + foreignRecordPath(), "NOTIFY_FAKE_MODE=hello"});
  expectRefusedByBothPipes(impostor, capture);
  EXPECT_EQ(readLines(foreignRecordPath()), std::vector<std::string>{"args "});
}

TEST_F(PeerIdentity, TheInstalledAppRunByAnotherUserIsRefusedByBothPipes) {
  std::uint32_t ownUser = 0;
  ASSERT_TRUE(os::processUserId(os::currentProcessId(), ownUser));
  if (ownUser != 0) GTEST_SKIP() << "starting a program as another user needs root";
  logOn();  // the session's user is this test's (root)
  allowUi(true, true);
  TraceCapture capture;
  os::Process impostor = startNamedLikeApp(install_.programDir(), {"NOTIFY_FAKE_MODE=hello"}, {},
                                           std::string("nobody"));
  ASSERT_TRUE(impostor.valid());
  std::uint32_t impostorUser = 0;
  ASSERT_TRUE(os::processUserId(impostor.pid(), impostorUser));
  ASSERT_NE(impostorUser, ownUser);
  expectRefusedByBothPipes(impostor, capture);
}

TEST_F(PeerIdentity, ASearchByNameSkipsAnImpostorAndFindsOrStartsTheRealApp) {
  skerry::test::ScaledClock clock(1.0);  // the app's real start-up must fit the documented 10 checks
  logOn(appEnvironment());
  allowUi(true, true);
  // The impostor runs first (so a search by name meets it first) and holds no pipe.
  const std::wstring elsewhere = copyAsApp("notify_fake_app", "elsewhere");
  os::Process impostor = startNamedLikeApp(
      elsewhere, {"NOTIFY_FAKE_RECORD=" + foreignRecordPath(), "NOTIFY_FAKE_MODE=silent"});
  ASSERT_TRUE(eventually([&] { return !readLines(foreignRecordPath()).empty(); }));
  EXPECT_EQ(FindNotificationApp(), 0u);

  worker()->sendMessageToUIThread(L"Preparing...");
  ASSERT_TRUE(eventually([&] { return readLines(recordPath()).size() >= 2; }));
  EXPECT_EQ(readLines(recordPath()), (std::vector<std::string>{"args ", "Preparing..."}));
  const std::uint32_t app = g_dwUIProcessID.load();
  EXPECT_NE(app, 0u);
  EXPECT_NE(app, impostor.pid());
  EXPECT_EQ(FindNotificationApp(), app);

  // A check never rewrites the record it checks against.
  EXPECT_FALSE(IsNotificationAppProcess(impostor.pid()));
  EXPECT_EQ(g_dwUIProcessID.load(), app);
  EXPECT_TRUE(IsNotificationAppProcess(app));

  // KillUIAPP ends the app and leaves the impostor.
  ConditionCheck::KillUIAPP();
  EXPECT_TRUE(eventually([&] { return FindNotificationApp() == 0; }));
  EXPECT_EQ(impostor.wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(PeerIdentity, TheStartedAppIsKnownByItsPathAndUser) {
  logOn(appEnvironment("silent"));
  const DWORD app = CallFlashNotification(NotificationAppPath());
  ASSERT_NE(app, 0u);
  started_.push_back(app);
  const NotificationAppRecord record = StartedNotificationApp();
  EXPECT_EQ(record.processId, app);
  std::wstring image;
  ASSERT_TRUE(os::processImagePath(app, image));
  EXPECT_EQ(record.imagePath, image);
  EXPECT_EQ(image, os::programImagePath(install_.programDir() + L"\\ModemSkerryNotification.exe"));
  std::uint32_t user = 0;
  ASSERT_TRUE(os::processUserId(app, user));
  EXPECT_EQ(record.userId, user);
  EXPECT_TRUE(IsNotificationAppProcess(app));
  // Once it ended, its id no longer names the app, whoever gets it next.
  os::terminateProcess(app, 0);
  EXPECT_TRUE(eventually([&] { return !IsNotificationAppProcess(app); }));
  EXPECT_EQ(g_dwUIProcessID.load(), app);
}

}  // namespace
