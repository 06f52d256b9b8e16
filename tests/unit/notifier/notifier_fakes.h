#pragma once
// Fakes for the notification app's logic: a view that records what it was told, a window
// thread whose timers run on a clock the test advances, and a service link that records
// what the app sent.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "notifier/service_link.h"
#include "notifier/ui_thread.h"

namespace notifier::test {

class FakeView : public NotifierView {
 public:
  void setTitleText(const std::wstring& text) override {
    std::lock_guard<std::mutex> guard(lock_);
    title_ = text;
  }
  void setLowerLine(const std::wstring& text) override {
    std::lock_guard<std::mutex> guard(lock_);
    lower_.push_back(text);
  }
  void setProgress(int percent) override {
    std::lock_guard<std::mutex> guard(lock_);
    progress_.push_back(percent);
  }
  std::vector<std::wstring> lowerLines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lower_;
  }
  std::vector<int> progress() const {
    std::lock_guard<std::mutex> guard(lock_);
    return progress_;
  }

 private:
  mutable std::mutex lock_;
  std::wstring title_;
  std::vector<std::wstring> lower_;
  std::vector<int> progress_;
};

// Window timers on a manual clock: advance() fires every expiry up to the new time, in
// order, on the calling thread (the test plays the window thread). invoke() runs at once on
// the caller's thread; post() queues for runPosted().
class ManualUiThread : public UiThread {
 public:
  void setTimerHandler(TimerHandler handler) override { handler_ = std::move(handler); }
  void setTimer(unsigned timerId, DWORD documentedMs) override { timers_[timerId] = {documentedMs, now_ + documentedMs}; }
  void killTimer(unsigned timerId) override { timers_.erase(timerId); }
  void post(std::function<void()> task) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (quit_) return;
    posted_.push_back(std::move(task));
    wake_.notify_all();
  }
  bool invoke(std::function<void()> task) override {
    if (quitRequested()) return false;
    task();
    return true;
  }
  void postQuit(int exitCode) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!quit_) exitCode_ = exitCode;
    quit_ = true;
    ++quitCount_;
  }

  void advance(std::uint64_t ms) {
    const std::uint64_t target = now_ + ms;
    for (;;) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (next == timers_.end() || it->second.due < next->second.due) next = it;
      if (next == timers_.end() || next->second.due > target) break;
      now_ = next->second.due;
      next->second.due = now_ + next->second.period;
      if (handler_) handler_(next->first);
    }
    now_ = target;
  }
  // Waits (bounded, real time) until something was posted, then runs it.
  bool runPosted() {
    std::unique_lock<std::mutex> guard(lock_);
    if (!wake_.wait_for(guard, std::chrono::seconds(30), [&] { return !posted_.empty(); })) return false;
    auto tasks = std::move(posted_);
    posted_.clear();
    guard.unlock();
    for (auto& task : tasks) task();
    return true;
  }

  bool running(unsigned timerId) const { return timers_.count(timerId) != 0; }
  DWORD period(unsigned timerId) const { return timers_.count(timerId) ? timers_.at(timerId).period : 0; }
  std::uint64_t now() const { return now_; }
  bool quitRequested() const {
    std::lock_guard<std::mutex> guard(lock_);
    return quit_;
  }
  int quitCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return quitCount_;
  }

 private:
  struct Timer {
    DWORD period;
    std::uint64_t due;
  };
  TimerHandler handler_;
  std::map<unsigned, Timer> timers_;
  std::uint64_t now_ = 0;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> posted_;
  bool quit_ = false;
  int quitCount_ = 0;
  int exitCode_ = 0;
};

class FakeServiceLink : public ServiceLink {
 public:
  explicit FakeServiceLink(std::uint32_t servicePid = 0) : pid_(servicePid) {}
  std::uint32_t serviceProcessId() override { return pid_; }
  void SendMessageToSVC(const std::wstring& message) override {
    std::lock_guard<std::mutex> guard(lock_);
    sent_.push_back(message);
  }
  std::vector<std::wstring> sent() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sent_;
  }

 private:
  std::uint32_t pid_;
  mutable std::mutex lock_;
  std::vector<std::wstring> sent_;
};

// The log's entries without their date and time: "Tag: text".
std::vector<std::string> logEntries(const std::string& hostPath);
bool hasEntry(const std::vector<std::string>& entries, const std::string& entry);
// Polls the log (bounded, a fail-safe far beyond a healthy run) until the entry appears.
bool waitForEntry(const std::string& hostPath, const std::string& entry);

}  // namespace notifier::test
