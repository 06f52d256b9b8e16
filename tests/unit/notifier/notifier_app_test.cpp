// The app's rules on a manual clock: each expiry happens at the documented millisecond.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "notifier/notifier_app.h"
#include "tests/support/machine_root.h"
#include "tests/unit/notifier/notifier_fakes.h"

namespace {

using namespace notifier;
using notifier::test::FakeServiceLink;
using notifier::test::FakeView;
using notifier::test::ManualUiThread;

// The manual UI thread fires timers only when the test advances its clock, and the fake link
// records what the app sends.
class NotifierAppTest : public ::testing::Test {
 protected:
  // The log is opened before the app is built, so its start-up entries land in the file. The
  // arguments choose the mode; none means progress mode.
  void start(std::vector<std::wstring> arguments = {}) {
    ASSERT_TRUE(log_->open(text::utf8ToWide(machine_.path())));
    app_ = std::make_unique<NotifierApp>(ModeFromArguments(arguments), view_, ui_, log_, link_);
    app_->start(false);
  }
  void TearDown() override {
    // A test that never called start leaves app_ null.
    if (app_) app_->stop();
  }
  std::vector<std::string> entries() const {
    return notifier::test::logEntries(machine_.hostPath("SkerryNotification.log"));
  }
  bool logged(const std::string& entry) const { return notifier::test::hasEntry(entries(), entry); }
  std::size_t sentCount(const std::wstring& message) const {
    std::size_t count = 0;
    // Counts repeats, since the watchdog may send "SVC alive?" more than once.
    for (const auto& sent : link_->sent()) count += sent == message;
    return count;
  }

  skerry::test::TempMachineRoot machine_;
  std::shared_ptr<NotificationLog> log_ = std::make_shared<NotificationLog>(3);
  FakeView view_;
  ManualUiThread ui_;
  std::shared_ptr<FakeServiceLink> link_ = std::make_shared<FakeServiceLink>();
  std::unique_ptr<NotifierApp> app_;
};

TEST_F(NotifierAppTest, ProgressModeStartsItsTimersAndTellsTheService) {
  start();
  EXPECT_EQ(link_->sent(), std::vector<std::wstring>{L"UI START"});
  EXPECT_EQ(ui_.period(m_maxCloseTimer), 360000u);
  EXPECT_EQ(ui_.period(m_nWatchDog), 5000u);
  EXPECT_TRUE(logged("wWinMain: m_maxCloseTimer = SetTimer: 360000(ms)"));
  EXPECT_TRUE(logged("wWinMain: m_nWatchDog = SetTimer: 5000(ms)"));
}

// One row of the app's message table, and what OnPipeMessage must leave behind.
struct MessageRow {
  const wchar_t* message;
  std::optional<int> progress;  // the bar's position, when set
  bool shown;                   // in the lower line
  DWORD watchDogMs;             // m_nWatchDog afterwards
  bool closeCountdown;          // m_nTimer started
  bool lifetimeRemoved;         // m_maxCloseTimer stopped
};

// Each row gets a fresh app and log so the results stand alone. 1000 ms pass first, so the message
// arrives after start-up.
TEST_F(NotifierAppTest, EveryRowOfTheMessageTable) {
  // Only "99% complete" shortens the watchdog, to 60000 ms. "Close APP" starts the close countdown
  // and "echo" removes the lifetime, and neither is shown. A leading blank, "...waiting" or a
  // percent above 100 is not shown, though the leading blank still sets the bar to 45.
  const MessageRow rows[] = {
      {L"Preparing...", std::nullopt, true, 100000, false, false},
      {L"0% complete", 0, true, 100000, false, false},
      {L"2% complete", 2, true, 100000, false, false},
      {L"45% complete", 45, true, 100000, false, false},
      {L"99% complete", 99, true, 60000, false, false},
      {L"100% complete", 100, true, 100000, false, false},
      {L"Retrying...", std::nullopt, true, 100000, false, false},
      {L"Update complete!", 100, true, 100000, false, false},
      {L"Update failed!", std::nullopt, true, 100000, false, false},
      {L"Close APP", std::nullopt, false, 100000, true, false},
      {L"echo", std::nullopt, false, 100000, false, true},
      {L" 45% complete", 45, false, 100000, false, false},  // a blank first: not shown
      {L"...waiting", std::nullopt, false, 100000, false, false},
      {L"150% complete", std::nullopt, false, 100000, false, false},
  };
  for (const MessageRow& row : rows) {
    SCOPED_TRACE(text::wideToUtf8(row.message));
    skerry::test::TempMachineRoot machine;
    auto log = std::make_shared<NotificationLog>(3);
    ASSERT_TRUE(log->open(text::utf8ToWide(machine.path())));
    FakeView view;
    ManualUiThread ui;
    NotifierApp app(ModeFromArguments({}), view, ui, log, std::make_shared<FakeServiceLink>());
    app.start(false);
    ui.advance(1000);
    app.OnPipeMessage(row.message);

    const auto progress = view.progress();
    if (row.progress) {
      EXPECT_EQ(progress, std::vector<int>{*row.progress});
    } else {
      EXPECT_TRUE(progress.empty());
    }
    if (row.shown) {
      EXPECT_EQ(view.lowerLines(), std::vector<std::wstring>{row.message});
    } else {
      EXPECT_TRUE(view.lowerLines().empty());
    }
    EXPECT_EQ(ui.period(m_nWatchDog), row.watchDogMs);
    EXPECT_EQ(ui.running(m_nTimer), row.closeCountdown);
    EXPECT_EQ(ui.running(m_maxCloseTimer), !row.lifetimeRemoved);
    EXPECT_FALSE(ui.running(m_doubleCheckTimer));
    log->close();
    const auto entries = notifier::test::logEntries(machine.hostPath("SkerryNotification.log"));
    // Every message, recognised or not, kills the double check, restarts the watchdog at 100000 ms
    // and is logged by the parser. For the 99% row the period afterwards is still 60000.
    EXPECT_TRUE(notifier::test::hasEntry(entries, "WndProc: KillTimer m_doubleCheckTimer"));
    EXPECT_TRUE(notifier::test::hasEntry(entries, "WndProc: m_nWatchDog = SetTimer 100000(ms)"));
    EXPECT_TRUE(notifier::test::hasEntry(entries, "ParserMessage: Parser message: " + text::wideToUtf8(row.message)));
    app.stop();
  }
}

// MBIM_ARRIVAL leaves the 5000 ms start-up watchdog as it is, without restarting it.
TEST_F(NotifierAppTest, MbimArrivalHasNoEffectInProgressMode) {
  start();
  app_->OnPipeMessage(L"MBIM_ARRIVAL");
  EXPECT_EQ(ui_.period(m_nWatchDog), 5000u);
  EXPECT_TRUE(view_.lowerLines().empty());
  EXPECT_FALSE(logged("WndProc: KillTimer m_nWatchDog"));
}

// Trace: the 5000 ms watchdog fires at 5000, sends "SVC alive?", kills itself and starts the 5000
// ms double check, which closes the app at 10000.
TEST_F(NotifierAppTest, SilenceAsksTheServiceAndClosesFiveSecondsLater) {
  start();
  ui_.advance(4999);
  EXPECT_EQ(sentCount(L"SVC alive?"), 0u);
  ui_.advance(1);
  EXPECT_EQ(sentCount(L"SVC alive?"), 1u);
  EXPECT_FALSE(ui_.running(m_nWatchDog));
  EXPECT_EQ(ui_.period(m_doubleCheckTimer), 5000u);
  ui_.advance(4999);
  EXPECT_FALSE(ui_.quitRequested());
  ui_.advance(1);
  EXPECT_TRUE(ui_.quitRequested());
  const std::vector<std::string> tail = {"TriggerWatchDogTimeout: KillTimer m_nWatchDog",
                                         "TriggerWatchDogTimeout: m_doubleCheckTimer = SetTimer 5000(ms)",
                                         "CountdownCloseApp: KillTimer m_doubleCheckTimer",
                                         "CountdownCloseApp: KillTimer m_nTimer",
                                         "CountdownCloseApp: PostQuitMessage"};
  const auto all = entries();
  ASSERT_GE(all.size(), tail.size());
  // The last five entries must be exactly these, in this order, ending with the quit.
  EXPECT_EQ(std::vector<std::string>(all.end() - tail.size(), all.end()), tail);
  // Closing the app also closes the shared log.
  EXPECT_FALSE(log_->isOpen());
}

TEST_F(NotifierAppTest, AnAnswerWithinTheDoubleCheckKeepsTheAppAndRestartsTheWatchDog) {
  start();
  ui_.advance(5000);  // "SVC alive?"
  ui_.advance(3000);
  // "echo" at 8000 kills the double check and the lifetime timer and restarts the watchdog at
  // 100000 ms, so the next "SVC alive?" comes at 108000.
  app_->OnPipeMessage(L"echo");
  EXPECT_FALSE(ui_.running(m_doubleCheckTimer));
  EXPECT_FALSE(ui_.running(m_maxCloseTimer));
  ui_.advance(99999);
  EXPECT_EQ(sentCount(L"SVC alive?"), 1u);
  EXPECT_FALSE(ui_.quitRequested());
  ui_.advance(1);
  EXPECT_EQ(sentCount(L"SVC alive?"), 2u);
}

TEST_F(NotifierAppTest, EveryServiceMessageRestartsTheWatchDogWithOneHundredSeconds) {
  start();
  app_->OnPipeMessage(L"echo");  // no lifetime: only the watchdog can act
  // Each message, 90000 ms after the last, restarts the 100000 ms watchdog before it can fire;
  // after the last one it fires exactly 100000 ms later.
  for (int i = 0; i < 5; ++i) {
    ui_.advance(90000);
    app_->OnPipeMessage(L"45% complete");
  }
  EXPECT_EQ(sentCount(L"SVC alive?"), 0u);
  ui_.advance(99999);
  EXPECT_EQ(sentCount(L"SVC alive?"), 0u);
  ui_.advance(1);
  EXPECT_EQ(sentCount(L"SVC alive?"), 1u);
}

TEST_F(NotifierAppTest, AfterNinetyNinePercentTheWatchDogIsSixtySeconds) {
  start();
  // The start-up watchdog was 5000 ms; 99% replaces it with 60000 ms.
  app_->OnPipeMessage(L"99% complete");
  EXPECT_TRUE(logged("WndProc: m_nWatchDog = SetTimer 60000(ms)"));
  ui_.advance(59999);
  EXPECT_EQ(sentCount(L"SVC alive?"), 0u);
  ui_.advance(1);
  EXPECT_EQ(sentCount(L"SVC alive?"), 1u);
}

TEST_F(NotifierAppTest, CloseAppClosesAfterFiveSeconds) {
  start();
  ui_.advance(1000);
  // The message also restarted the watchdog at 100000 ms, so it cannot fire before the 5000 ms
  // countdown ends at 6000.
  app_->OnPipeMessage(L"Close APP");
  EXPECT_TRUE(logged("WndProc: m_nTimer = SetTimer 5000(ms)"));
  ui_.advance(4999);
  EXPECT_FALSE(ui_.quitRequested());
  ui_.advance(1);
  EXPECT_TRUE(ui_.quitRequested());
  EXPECT_EQ(ui_.quitCount(), 1);
  EXPECT_TRUE(logged("CountdownCloseApp: PostQuitMessage"));
  EXPECT_EQ(sentCount(L"SVC alive?"), 0u);
}

TEST_F(NotifierAppTest, WithoutEchoTheLifetimeEndsTheAppAfterSixMinutes) {
  start();
  // The service keeps talking, so only the lifetime can end the app.
  ui_.advance(1000);
  app_->OnPipeMessage(L"Preparing...");
  // Messages at 1000, 91000, 181000 and 271000 keep the watchdog from firing. The loop stops at
  // 271000 because one more step, to 361000, would pass the 360000 ms lifetime.
  while (ui_.now() + 90000 < 360000) {
    ui_.advance(90000);
    app_->OnPipeMessage(L"50% complete");
  }
  // Advances to 359999, one millisecond before the lifetime that was set at time 0.
  ui_.advance(360000 - ui_.now() - 1);
  EXPECT_FALSE(ui_.quitRequested());
  ui_.advance(1);
  EXPECT_TRUE(ui_.quitRequested());
  EXPECT_TRUE(logged("AutoCloseApp: PostQuitMessage"));
}

TEST_F(NotifierAppTest, EchoRemovesTheLifetimeLimit) {
  start();
  app_->OnPipeMessage(L"echo");
  EXPECT_TRUE(logged("WndProc: KillTimer m_maxCloseTimer"));
  // Eight steps of 90000 reach 720000 ms, twice the removed lifetime.
  for (int i = 0; i < 8; ++i) {
    ui_.advance(90000);
    app_->OnPipeMessage(L"50% complete");
  }
  EXPECT_GT(ui_.now(), 360000u);
  EXPECT_FALSE(ui_.quitRequested());
}

// Three close paths run in a row; only the first posts a quit and logs it.
TEST_F(NotifierAppTest, QuitIsPostedAndLoggedOnce) {
  start();
  app_->CountdownCloseApp();
  app_->AutoCloseApp();
  app_->OnWindowDestroyed();
  EXPECT_EQ(ui_.quitCount(), 1);
  std::size_t quits = 0;
  for (const auto& entry : entries()) quits += entry.find("PostQuitMessage") != std::string::npos;
  EXPECT_EQ(quits, 1u);
}

struct NoticeRow {
  const wchar_t* argument;
  DWORD lifetimeMs;
  bool logsLifetime;
};

// Each notice mode gets a 5000 ms lifetime, no watchdog and no message to the service; only
// ThermalShutdown logs its lifetime timer.
TEST(NotifierNotices, CloseAfterTheirLifetimeWithoutTalkingToTheService) {
  const NoticeRow rows[] = {{L"ThermalShutdown", 5000, true},
                            {L"Battery1", 5000, false},
                            {L"Battery2", 5000, false},
                            {L"Battery3", 5000, false},
                            {L"Battery4", 5000, false}};
  for (const NoticeRow& row : rows) {
    SCOPED_TRACE(text::wideToUtf8(row.argument));
    skerry::test::TempMachineRoot machine;
    auto log = std::make_shared<NotificationLog>(3);
    ASSERT_TRUE(log->open(text::utf8ToWide(machine.path())));
    FakeView view;
    ManualUiThread ui;
    auto link = std::make_shared<FakeServiceLink>();
    NotifierApp app(ModeFromArguments({row.argument}), view, ui, log, link);
    app.start(false);
    EXPECT_FALSE(ui.running(m_nWatchDog));
    // The quit must come exactly at the lifetime, not one millisecond early.
    ui.advance(row.lifetimeMs - 1);
    EXPECT_FALSE(ui.quitRequested());
    ui.advance(1);
    EXPECT_TRUE(ui.quitRequested());
    EXPECT_TRUE(link->sent().empty());
    const auto entries = notifier::test::logEntries(machine.hostPath("SkerryNotification.log"));
    EXPECT_EQ(notifier::test::hasEntry(entries, "wWinMain: m_maxCloseTimer = SetTimer: 5000(ms)"), row.logsLifetime);
    EXPECT_TRUE(notifier::test::hasEntry(entries, "AutoCloseApp: PostQuitMessage"));
    app.stop();
  }
}

}  // namespace
