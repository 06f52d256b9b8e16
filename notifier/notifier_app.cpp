/*
 * Drives the notifier on the window thread through timers named by the m_* ids. Service messages
 * arrive on the pipe thread and are handed synchronously to the window thread, where each one
 * restarts the watchdog and is parsed into a percentage, a close request, an echo or a text line.
 * A watchdog expiry sends kSvcAliveMessage and arms the double-check timer; unless a service
 * message kills it first, that timer ends the app. AutoCloseApp, CountdownCloseApp and
 * OnWindowDestroyed all end through quit(), which the atomic quitPosted_ lets run once; later
 * timers and messages are ignored. In reset-notice mode a waiter thread polls the arrival flag and
 * then posts a close.
 */
#include "notifier/notifier_app.h"

#include "common/text_conversion.h"
#include "notifier/parser_message.h"

namespace notifier {

namespace {

constexpr const char* kMainTag = "wWinMain";
constexpr const char* kWndProcTag = "WndProc";

// Only the first character counts: empty text, a leading blank or a non-ASCII letter gives false.
bool startsWithAsciiLetterOrDigit(const std::wstring& text) {
  if (text.empty()) return false;
  const wchar_t c = text.front();
  return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

}  // namespace

NotifierApp::NotifierApp(ModeInfo mode, NotifierView& view, UiThread& ui, std::shared_ptr<NotificationLog> log,
                         std::shared_ptr<ServiceLink> link)
    : mode_(std::move(mode)),
      view_(view),
      ui_(ui),
      log_(std::move(log)),
      link_(std::move(link)),
      pipe_(log_, link_),
      stop_(os::Event::create(true)) {
  // The handler captures this; the destructor removes it again after stop().
  ui_.setTimerHandler([this](unsigned timerId) { OnTimer(timerId); });
}

NotifierApp::~NotifierApp() {
  stop();
  ui_.setTimerHandler(nullptr);
}

void NotifierApp::start(bool listenOnPipe) {
  if (listenOnPipe) pipe_.start([this](const std::wstring& message) { OnPipeMessage(message); });

  switch (mode_.mode) {
    case NotifierMode::kThermal:
      log_->write(kMainTag, "m_maxCloseTimer = SetTimer: %d(ms)", static_cast<int>(mode_.lifetimeMs));
      ui_.setTimer(m_maxCloseTimer, mode_.lifetimeMs);
      break;
    case NotifierMode::kResetNotice:
      // Cleared before the waiter starts, so an old flag cannot end its wait at once.
      arrival_ = false;
      // If the waiter cannot start, only the lifetime timer closes the app.
      if (os::Thread::start([this] { waitForArrival(); }, waiter_) != ERROR_SUCCESS)
        log_->write(kMainTag, "Cannot start the MBIM_ARRIVAL waiting thread");
      ui_.setTimer(m_maxCloseTimer, mode_.lifetimeMs);
      break;
    case NotifierMode::kBattery:
      ui_.setTimer(m_maxCloseTimer, mode_.lifetimeMs);
      break;
    case NotifierMode::kProgress:
      log_->write(kMainTag, "m_maxCloseTimer = SetTimer: %d(ms)", static_cast<int>(mode_.lifetimeMs));
      ui_.setTimer(m_maxCloseTimer, mode_.lifetimeMs);
      // Progress mode announces itself and arms a short first watchdog of 5 s; the first service
      // message replaces it with 100 s.
      link_->SendMessageToSVC(kUiStartMessage);
      log_->write(kMainTag, "m_nWatchDog = SetTimer: %d(ms)", static_cast<int>(kFirstWatchDogMs));
      ui_.setTimer(m_nWatchDog, kFirstWatchDogMs);
      break;
  }
}

void NotifierApp::stop() {
  // Setting the stop event first ends the waiter's current wait before the join below.
  stop_.set();
  pipe_.stop();
  // The waiting thread uses this object, so it is joined, never left behind: its only wait
  // ends on the stop event and posting to the window never blocks, so the join is short.
  if (waiter_.valid()) {
    waiter_.join(INFINITE);
    waiter_ = os::Thread();
  }
}

void NotifierApp::OnPipeMessage(const std::wstring& message) {
  if (mode_.mode == NotifierMode::kResetNotice) {
    // Here a message only has to contain the arrival text; outside this mode only an exact match
    // is dropped and any longer text goes on to the window.
    if (message.find(kMbimArrivalMessage) != std::wstring::npos) arrival_ = true;
    return;
  }
  if (message == kMbimArrivalMessage) return;
  // Handed over synchronously: the text stays valid while the window handles it.
  ui_.invoke([this, &message] { OnServiceMessage(message); });
}

void NotifierApp::OnServiceMessage(const std::wstring& message) {
  // After quit no message arms a timer again.
  if (quitPosted_) return;
  log_->write(kWndProcTag, "KillTimer m_doubleCheckTimer");
  ui_.killTimer(m_doubleCheckTimer);
  log_->write(kWndProcTag, "KillTimer m_nWatchDog");
  ui_.killTimer(m_nWatchDog);
  log_->write(kWndProcTag, "m_nWatchDog = SetTimer %d(ms)", static_cast<int>(kWatchDogMs));
  ui_.setTimer(m_nWatchDog, kWatchDogMs);

  const int parsed = ParserMessage(message, *log_);
  if (parsed >= 0 && parsed <= 100) {
    view_.setProgress(parsed);
    // At 99 percent the watchdog just armed for 100 s is cut to 60 s.
    if (parsed == 99) {
      log_->write(kWndProcTag, "KillTimer m_nWatchDog");
      ui_.killTimer(m_nWatchDog);
      log_->write(kWndProcTag, "m_nWatchDog = SetTimer %d(ms)", static_cast<int>(kWatchDogAfter99Ms));
      ui_.setTimer(m_nWatchDog, kWatchDogAfter99Ms);
    }
  } else if (parsed == kParsedCloseApp) {
    log_->write(kWndProcTag, "m_nTimer = SetTimer %d(ms)", static_cast<int>(kCloseCountdownMs));
    ui_.setTimer(m_nTimer, kCloseCountdownMs);
    return;
  } else if (parsed == kParsedEcho) {
    log_->write(kWndProcTag, "KillTimer m_maxCloseTimer");
    ui_.killTimer(m_maxCloseTimer);
    return;
  } else if (parsed != kParsedText) {
    return;  // a percentage beyond 100: neither a bar position nor a text to show
  }
  // Percentages 0 to 100 also reach this line, so their raw text replaces the lower line when it
  // begins with an ASCII letter or digit.
  if (startsWithAsciiLetterOrDigit(message)) view_.setLowerLine(message);
}

void NotifierApp::OnTimer(unsigned timerId) {
  if (quitPosted_) return;
  switch (timerId) {
    case m_maxCloseTimer: AutoCloseApp(); break;
    case m_nWatchDog: TriggerWatchDogTimeout(); break;
    // The double-check and the close countdown end the app in the same way.
    case m_doubleCheckTimer:
    case m_nTimer: CountdownCloseApp(); break;
    default: break;
  }
}

void NotifierApp::TriggerWatchDogTimeout() {
  constexpr const char* kTag = "TriggerWatchDogTimeout";
  log_->write(kTag, "KillTimer m_nWatchDog");
  // Killing the watchdog makes it fire once per quiet spell; the double-check then gives the
  // service 5 s to answer with any message.
  ui_.killTimer(m_nWatchDog);
  link_->SendMessageToSVC(kSvcAliveMessage);
  log_->write(kTag, "m_doubleCheckTimer = SetTimer %d(ms)", static_cast<int>(kDoubleCheckMs));
  ui_.setTimer(m_doubleCheckTimer, kDoubleCheckMs);
}

void NotifierApp::CountdownCloseApp() {
  constexpr const char* kTag = "CountdownCloseApp";
  log_->write(kTag, "KillTimer m_doubleCheckTimer");
  ui_.killTimer(m_doubleCheckTimer);
  log_->write(kTag, "KillTimer m_nTimer");
  ui_.killTimer(m_nTimer);
  quit(kTag);
}

void NotifierApp::AutoCloseApp() { quit("AutoCloseApp"); }

void NotifierApp::OnWindowDestroyed() { quit(kWndProcTag); }

void NotifierApp::quit(const char* tag) {
  // One quit, one "PostQuitMessage" and one close of the log, whoever comes first.
  if (quitPosted_.exchange(true)) return;
  // Only the first caller's tag is logged; the log is closed before the quit is posted, so entries
  // written later reach standard output only.
  log_->write(tag, "PostQuitMessage");
  log_->close();
  ui_.postQuit(0);
}

void NotifierApp::waitForArrival() {
  // At most 59 polls of 1 s each. The stop event returns without posting, while an arrival or the
  // end of the polls both post a close to the window thread.
  for (int polls = 0; polls < kArrivalPolls && !arrival_; ++polls)
    if (stop_.wait(kArrivalPollMs) == WAIT_OBJECT_0) return;
  // The window's destruction handling runs on the window's own thread.
  ui_.post([this] { OnWindowDestroyed(); });
}

}  // namespace notifier
