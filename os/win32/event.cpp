#include "os/event.h"

#include <algorithm>
#include <vector>

#include "os/clock.h"
#include "os/win32/event_internal.h"
#include "os/win32/unique_handle.h"
#include "os/win32/win32_support.h"

namespace os {

// A kernel event, so WaitForMultipleObjects gives the lowest signalled index and consumes
// only that auto-reset event, as the header promises.
struct Event::Impl {
  detail::UniqueHandle handle;
};

namespace {

// A scaled time-out that no longer fits a DWORD waits as long as a DWORD allows.
DWORD realTimeout(DWORD documentedMs) {
  if (documentedMs == INFINITE) return INFINITE;
  return static_cast<DWORD>(std::min<std::uint64_t>(scaledMilliseconds(documentedMs), INFINITE - 1));
}

}  // namespace

Event Event::create(bool manualReset, bool initiallySignalled) {
  Event event;
  detail::UniqueHandle handle(CreateEventW(/*attributes=*/nullptr, manualReset ? TRUE : FALSE,
                                           initiallySignalled ? TRUE : FALSE, /*name=*/nullptr));
  if (!handle) return event;
  event.impl_ = std::make_shared<Impl>();
  event.impl_->handle = std::move(handle);
  return event;
}

void Event::set() const {
  if (impl_) SetEvent(impl_->handle.get());
}

void Event::reset() const {
  if (impl_) ResetEvent(impl_->handle.get());
}

DWORD Event::wait(DWORD timeoutMs) const { return waitAny(std::span<const Event>(this, 1), timeoutMs); }

DWORD waitAny(std::span<const Event> events, DWORD timeoutMs) {
  if (events.empty() || events.size() > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
  std::vector<HANDLE> handles;
  handles.reserve(events.size());
  for (const Event& event : events) {
    if (!event.impl_) return WAIT_FAILED;
    handles.push_back(event.impl_->handle.get());
  }
  const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                              /*waitAll=*/FALSE, realTimeout(timeoutMs));
  return result < WAIT_OBJECT_0 + handles.size() || result == WAIT_TIMEOUT ? result : WAIT_FAILED;
}

namespace detail {
HANDLE EventNative::handle(const Event& event) { return event.impl_ ? event.impl_->handle.get() : nullptr; }
}  // namespace detail

}  // namespace os
