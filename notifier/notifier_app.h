#pragma once
// The notification app's behaviour: its timers and their rules, the service's messages, the
// watchdog exchange with the service and the reset notice's wait for "MBIM_ARRIVAL". It runs
// on the window's thread through UiThread and draws through NotifierView, so the same logic
// drives the GTK window and the headless tests.
#include <atomic>
#include <memory>
#include <string>

#include "notifier/app_pipe_server.h"
#include "notifier/notification_log.h"
#include "notifier/notifier_mode.h"
#include "notifier/service_link.h"
#include "notifier/ui_thread.h"
#include "os/event.h"
#include "os/thread.h"

namespace notifier {

// The window timers, each with its own non-zero identifier.
inline constexpr unsigned m_maxCloseTimer = 1;     // lifetime: AutoCloseApp
inline constexpr unsigned m_nWatchDog = 2;         // progress mode: TriggerWatchDogTimeout
inline constexpr unsigned m_doubleCheckTimer = 3;  // after "SVC alive?": CountdownCloseApp
inline constexpr unsigned m_nTimer = 4;            // after "Close APP": CountdownCloseApp

inline constexpr DWORD kFirstWatchDogMs = 5000;
inline constexpr DWORD kWatchDogMs = 100000;
inline constexpr DWORD kWatchDogAfter99Ms = 60000;
inline constexpr DWORD kDoubleCheckMs = 5000;
inline constexpr DWORD kCloseCountdownMs = 5000;
// The reset notice looks for "MBIM_ARRIVAL" once a second, for at most 59 seconds.
inline constexpr DWORD kArrivalPollMs = 1000;
inline constexpr int kArrivalPolls = 59;

class NotifierApp {
 public:
  NotifierApp(ModeInfo mode, NotifierView& view, UiThread& ui, std::shared_ptr<NotificationLog> log,
              std::shared_ptr<ServiceLink> link);
  ~NotifierApp();  // stop()
  NotifierApp(const NotifierApp&) = delete;
  NotifierApp& operator=(const NotifierApp&) = delete;

  // Window thread, once the window is shown: the pipe thread, the mode's timers, "UI START"
  // in progress mode, the waiting thread in reset-notice mode. With listenOnPipe false no
  // pipe is created (the tests hand messages in through OnPipeMessage).
  void start(bool listenOnPipe = true);
  // After the window's loop has ended: ends the pipe thread and the waiting thread.
  void stop();

  // Pipe thread: one message from the service, handed to the window synchronously (or, in
  // reset-notice mode, only noted when it holds "MBIM_ARRIVAL").
  void OnPipeMessage(const std::wstring& message);

  // Window thread.
  void OnServiceMessage(const std::wstring& message);  // the private message 0x0401
  void OnTimer(unsigned timerId);
  void TriggerWatchDogTimeout();
  void CountdownCloseApp();
  void AutoCloseApp();
  void OnWindowDestroyed();  // a close request destroyed the window

  const ModeInfo& mode() const { return mode_; }
  bool quitPosted() const { return quitPosted_.load(); }
  bool arrivalSeen() const { return arrival_.load(); }
  bool pipeListening() const { return pipe_.running(); }

 private:
  void quit(const char* tag);
  void waitForArrival();

  const ModeInfo mode_;
  NotifierView& view_;
  UiThread& ui_;
  std::shared_ptr<NotificationLog> log_;
  std::shared_ptr<ServiceLink> link_;
  AppPipeServer pipe_;
  std::atomic<bool> arrival_{false};
  std::atomic<bool> quitPosted_{false};
  os::Event stop_;
  os::Thread waiter_;
};

}  // namespace notifier
