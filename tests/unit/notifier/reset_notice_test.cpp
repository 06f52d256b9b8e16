// The reset notice's waiting thread and the whole app on a real (scaled) window loop.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "common/text_conversion.h"
#include "notifier/message_loop.h"
#include "notifier/notifier_app.h"
#include "os/clock.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/unit/notifier/notifier_fakes.h"

namespace {

using namespace notifier;
using notifier::test::FakeServiceLink;
using notifier::test::FakeView;
using notifier::test::ManualUiThread;

class ResetNoticeTest : public ::testing::Test {
 protected:
  ResetNoticeTest() {
    EXPECT_TRUE(log_->open(text::utf8ToWide(machine_.path())));
    app_ = std::make_unique<NotifierApp>(ModeFromArguments({L"ResetOnly"}), view_, ui_, log_, link_);
  }
  ~ResetNoticeTest() override { app_->stop(); }
  std::vector<std::string> entries() const {
    return notifier::test::logEntries(machine_.hostPath("SkerryNotification.log"));
  }

  skerry::test::TempMachineRoot machine_;
  skerry::test::ScaledClock clock_{0.001};
  std::shared_ptr<NotificationLog> log_ = std::make_shared<NotificationLog>(3);
  FakeView view_;
  ManualUiThread ui_;
  std::shared_ptr<FakeServiceLink> link_ = std::make_shared<FakeServiceLink>();
  std::unique_ptr<NotifierApp> app_;
};

TEST_F(ResetNoticeTest, ClosesAboutOneSecondAfterMbimArrival) {
  app_->start(false);
  EXPECT_EQ(ui_.period(m_maxCloseTimer), 60000u);
  EXPECT_FALSE(ui_.running(m_nWatchDog));
  app_->OnPipeMessage(L"45% complete");  // nothing reaches the window in this mode
  app_->OnPipeMessage(L"modem MBIM_ARRIVAL now");
  EXPECT_TRUE(app_->arrivalSeen());
  ASSERT_TRUE(ui_.runPosted());  // the waiting thread posts the close to the window thread
  EXPECT_TRUE(ui_.quitRequested());
  EXPECT_EQ(ui_.quitCount(), 1);
  EXPECT_TRUE(view_.progress().empty());
  EXPECT_TRUE(view_.lowerLines().empty());
  EXPECT_TRUE(link_->sent().empty());
  const auto all = entries();
  EXPECT_EQ(all, std::vector<std::string>{"WndProc: PostQuitMessage"});
  EXPECT_FALSE(log_->isOpen());
}

TEST_F(ResetNoticeTest, ClosesAfterFiftyNineSecondsWithoutArrival) {
  const std::uint64_t started = os::tickCountMs();
  app_->start(false);
  ASSERT_TRUE(ui_.runPosted());
  // Sleeps only ever last longer: the lower bound holds on any machine.
  EXPECT_GE(os::tickCountMs() - started, 58000u);
  EXPECT_FALSE(app_->arrivalSeen());
  EXPECT_TRUE(ui_.quitRequested());
  EXPECT_TRUE(notifier::test::hasEntry(entries(), "WndProc: PostQuitMessage"));
}

TEST_F(ResetNoticeTest, StopEndsTheWaitingThreadAtOnce) {
  app_->start(false);
  app_->stop();
  EXPECT_FALSE(ui_.quitRequested());
}

// The whole app on the real window loop (a thread of its own) with messages from another
// thread, as the pipe thread delivers them.
TEST(NotifierOnMessageLoop, MessagesFromThePipeThreadAreHandledOnTheWindowThread) {
  skerry::test::TempMachineRoot machine;
  skerry::test::ScaledClock clock(0.01);
  auto log = std::make_shared<NotificationLog>(3);
  ASSERT_TRUE(log->open(text::utf8ToWide(machine.path())));
  FakeView view;
  MessageLoop loop;
  auto link = std::make_shared<FakeServiceLink>();
  NotifierApp app(ModeFromArguments({}), view, loop, log, link);
  int exitCode = -1;
  // The window thread runs only what the messages start: each message restarts the 100 s
  // watchdog, so nothing but "Close APP" can end this loop while the messages arrive.
  std::thread window([&] { exitCode = loop.run(); });
  for (const wchar_t* message : {L"echo", L"Preparing...", L"45% complete", L"Update complete!", L"Close APP"})
    app.OnPipeMessage(message);
  window.join();
  EXPECT_EQ(exitCode, 0);
  app.stop();
  EXPECT_EQ(view.progress(), (std::vector<int>{45, 100}));
  EXPECT_EQ(view.lowerLines(), (std::vector<std::wstring>{L"Preparing...", L"45% complete", L"Update complete!"}));
  EXPECT_TRUE(link->sent().empty());
  EXPECT_TRUE(notifier::test::hasEntry(notifier::test::logEntries(machine.hostPath("SkerryNotification.log")),
                                       "CountdownCloseApp: PostQuitMessage"));
  EXPECT_FALSE(loop.invoke([] {}));  // the loop has ended: nothing waits for it any more
}

TEST(NotifierOnMessageLoop, SilenceClosesTheAppOnItsOwn) {
  skerry::test::TempMachineRoot machine;
  skerry::test::ScaledClock clock(0.001);
  auto log = std::make_shared<NotificationLog>(3);
  ASSERT_TRUE(log->open(text::utf8ToWide(machine.path())));
  FakeView view;
  MessageLoop loop;
  auto link = std::make_shared<FakeServiceLink>();
  NotifierApp app(ModeFromArguments({}), view, loop, log, link);
  loop.post([&] { app.start(false); });
  EXPECT_EQ(loop.run(), 0);
  app.stop();
  EXPECT_EQ(link->sent(), (std::vector<std::wstring>{L"UI START", L"SVC alive?"}));
}

}  // namespace
