#pragma once
// What the app's logic needs of the window and of the window's thread. The GTK window
// implements both in the executable; the tests use a fake view and a loop of their own, so
// the logic runs with no display.
#include <functional>
#include <string>

#include "common/win32_types.h"

namespace notifier {

// The window's controls as the logic drives them.
class NotifierView {
 public:
  virtual ~NotifierView() = default;
  virtual void setTitleText(const std::wstring& text) = 0;  // the upper static text
  virtual void setLowerLine(const std::wstring& text) = 0;  // the lower static text
  virtual void setProgress(int percent) = 0;                // 0..100; no bar: nothing
};

// The window's thread: timers that fire on it, work handed to it, the end of its loop.
// Timers behave as window timers do: setting a running timer again restarts it with the new
// period, and a timer repeats until it is killed.
class UiThread {
 public:
  using TimerHandler = std::function<void(unsigned timerId)>;

  virtual ~UiThread() = default;

  // Called on the window's thread for each expiry. Set before the first timer, cleared (empty)
  // by its owner before it goes away.
  virtual void setTimerHandler(TimerHandler handler) = 0;
  // Window thread only. The period is documented milliseconds (scaled by the clock).
  virtual void setTimer(unsigned timerId, DWORD documentedMs) = 0;
  virtual void killTimer(unsigned timerId) = 0;

  // Any thread: runs the task on the window's thread later. Dropped once the loop ended.
  virtual void post(std::function<void()> task) = 0;
  // Any thread but the window's: runs the task on the window's thread and waits until it
  // ran, like SendMessage. False, without running it, when the loop ended first; a waiter
  // is woken when the loop ends.
  virtual bool invoke(std::function<void()> task) = 0;

  // Window thread: ends the loop with this exit code once the current work returns.
  virtual void postQuit(int exitCode) = 0;
};

}  // namespace notifier
