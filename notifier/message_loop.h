#pragma once
// A window thread's loop without a window system: timers, posted and synchronous work, quit.
// The logic runs on it headless (tests, and any host without a display server for the
// window), with every period scaled by the clock.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "notifier/ui_thread.h"

namespace notifier {

class MessageLoop : public UiThread {
 public:
  MessageLoop();
  ~MessageLoop() override;

  // Runs the loop on the calling thread (which becomes the window thread) until postQuit;
  // returns the exit code. Work posted after the end is dropped; invoke() then refuses.
  int run();
  bool ended() const;

  void setTimerHandler(TimerHandler handler) override;
  void setTimer(unsigned timerId, DWORD documentedMs) override;
  void killTimer(unsigned timerId) override;
  void post(std::function<void()> task) override;
  bool invoke(std::function<void()> task) override;
  void postQuit(int exitCode) override;

 private:
  struct Timer {
    DWORD periodMs = 0;
    std::uint64_t dueMs = 0;  // documented clock (os::tickCountMs)
  };
  struct Call;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::map<unsigned, Timer> timers_;
  TimerHandler timerHandler_;
  bool quit_ = false;
  bool ended_ = false;
  int exitCode_ = 0;
};

}  // namespace notifier
