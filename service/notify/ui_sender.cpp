// NotifyUi: one long-lived sender thread that takes the messages from a bounded queue in the
// order they came, so a slow send (the app's start) never lets a later message overtake an
// earlier one and the app is never started twice at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "os/clock.h"
#include "os/thread.h"
#include "service/notify/notify_ui.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

// What a 512-byte buffer of UTF-16 holds with its terminator.
constexpr std::size_t kSenderCopyCharacters = 255;

using Sender = std::function<void(const std::wstring&)>;
using Clock = std::chrono::steady_clock;

class UiSender {
 public:
  bool queue(const std::wstring& message, Sender sender) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(os::scaledMilliseconds(kNotifyUiWaitMs));
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_until(guard, deadline,
                        [this] { return stopping_ || queue_.size() < kNotifyUiQueueCapacity; });
    if (stopping_) {
      WriteTraceLine("NotifyUi : the sender is stopping, dropped: %ls\n", message.c_str());
      return false;
    }
    if (queue_.size() >= kNotifyUiQueueCapacity) {
      WriteTraceLine("NotifyUi : the queue is full, dropped: %ls\n", message.c_str());
      return false;
    }
    if (!thread_.valid() &&
        os::Thread::start([this] { run(); }, thread_) != ERROR_SUCCESS) {
      WriteTraceLine("NotifyUi : sending thread could not be created, dropped: %ls\n",
                     message.c_str());
      return false;
    }
    const std::uint64_t ticket = ++lastQueued_;
    queue_.push_back({message.substr(0, kSenderCopyCharacters), std::move(sender), ticket});
    changed_.notify_all();
    // What is left of the bound goes to waiting for this message to be sent; a message still
    // queued or being sent then is sent on its own, in its turn.
    changed_.wait_until(guard, deadline, [this, ticket] { return stopping_ || lastSent_ >= ticket; });
    return true;
  }

  void stop() {
    std::unique_lock<std::mutex> guard(lock_);
    if (stopping_) {  // another stop is under way: wait for it
      changed_.wait(guard, [this] { return !stopping_; });
      return;
    }
    if (!thread_.valid()) return;
    stopping_ = true;
    for (const Item& item : queue_)
      WriteTraceLine("NotifyUi : the sender is stopping, dropped: %ls\n", item.message.c_str());
    queue_.clear();
    changed_.notify_all();
    os::Thread thread = std::move(thread_);
    guard.unlock();
    // Every send is bounded (the app's start, its pipe's wait, one frame), so this ends.
    thread.join(INFINITE);
    guard.lock();
    stopping_ = false;
    changed_.notify_all();
  }

 private:
  struct Item {
    std::wstring message;
    Sender sender;
    std::uint64_t ticket;
  };

  void run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      Item item = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();  // room for a waiting caller
      guard.unlock();
      item.sender(item.message);
      item.sender = nullptr;  // whatever the sender holds goes before the caller hears
      guard.lock();
      lastSent_ = item.ticket;
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  os::Thread thread_;
  bool stopping_ = false;
  std::uint64_t lastQueued_ = 0;
  std::uint64_t lastSent_ = 0;
};

// Never destroyed: a caller may still queue while the process ends.
UiSender& uiSender() {
  static UiSender* const sender = new UiSender();
  return *sender;
}

}  // namespace

bool NotifyUiWith(const std::wstring& message, std::function<void(const std::wstring&)> sender) {
  return uiSender().queue(message, std::move(sender));
}

void NotifyUi(const std::wstring& message) {
  NotifyUiWith(message, [](const std::wstring& text) {
    SkerrySvcWork::getInstance()->sendMessageToUIThread(text);
  });
}

void StopNotifyUiSender() { uiSender().stop(); }
