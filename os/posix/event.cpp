#include "os/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "os/clock.h"

namespace os {

// One lock and one condition for all events of the process: waitAny needs a consistent view
// of several events at once, and the product waits on few events at a time, so the simpler
// scheme costs nothing worth measuring. Both are never destroyed: a detached thread may still
// signal an event while the process runs its exit handlers.
namespace {
std::mutex& eventLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::condition_variable& eventSignal() {
  static std::condition_variable* signal = new std::condition_variable;
  return *signal;
}
}  // namespace

struct Event::Impl {
  bool manualReset = false;
  bool signalled = false;
};

Event Event::create(bool manualReset, bool initiallySignalled) {
  Event event;
  event.impl_ = std::make_shared<Impl>();
  event.impl_->manualReset = manualReset;
  event.impl_->signalled = initiallySignalled;
  return event;
}

void Event::set() const {
  if (!impl_) return;
  {
    std::lock_guard<std::mutex> guard(eventLock());
    impl_->signalled = true;
  }
  eventSignal().notify_all();
}

void Event::reset() const {
  if (!impl_) return;
  std::lock_guard<std::mutex> guard(eventLock());
  impl_->signalled = false;
}

DWORD Event::wait(DWORD timeoutMs) const { return waitAny(std::span<const Event>(this, 1), timeoutMs); }

DWORD waitAny(std::span<const Event> events, DWORD timeoutMs) {
  if (events.empty() || events.size() > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
  for (const Event& event : events)
    if (!event.impl_) return WAIT_FAILED;

  const std::uint64_t realMs = scaledMilliseconds(timeoutMs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);

  std::unique_lock<std::mutex> guard(eventLock());
  for (;;) {
    for (std::size_t index = 0; index < events.size(); ++index) {
      Event::Impl& impl = *events[index].impl_;
      if (impl.signalled) {
        if (!impl.manualReset) impl.signalled = false;
        return WAIT_OBJECT_0 + static_cast<DWORD>(index);
      }
    }
    if (timeoutMs == INFINITE) {
      eventSignal().wait(guard);
    } else if (eventSignal().wait_until(guard, deadline) == std::cv_status::timeout) {
      // One last look: a signal may have raced the time-out.
      for (std::size_t index = 0; index < events.size(); ++index) {
        Event::Impl& impl = *events[index].impl_;
        if (impl.signalled) {
          if (!impl.manualReset) impl.signalled = false;
          return WAIT_OBJECT_0 + static_cast<DWORD>(index);
        }
      }
      return WAIT_TIMEOUT;
    }
  }
}

}  // namespace os
