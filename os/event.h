#pragma once
// Win32-style events: auto- or manual-reset, shared ownership so a thread that still holds
// an event keeps it alive, and a wait over many like WaitForMultipleObjects.
#include <cstddef>
#include <memory>
#include <span>

#include "common/win32_types.h"

namespace os {

namespace detail {
struct EventNative;  // a backend's view of the platform object behind an Event
}

class Event {
 public:
  Event() = default;  // an empty handle, like a NULL HANDLE

  static Event create(bool manualReset, bool initiallySignalled = false);

  bool valid() const { return impl_ != nullptr; }
  explicit operator bool() const { return valid(); }

  void set() const;
  void reset() const;

  // WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for an empty handle. The time-out is a
  // documented number of milliseconds (scaled); INFINITE waits for ever.
  DWORD wait(DWORD timeoutMs) const;

  // Drops this handle; the event lives on while other handles hold it.
  void close() { impl_.reset(); }

  bool operator==(const Event& other) const { return impl_ == other.impl_; }

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  friend DWORD waitAny(std::span<const Event> events, DWORD timeoutMs);
  friend struct detail::EventNative;
};

// Waits until one of the events is signalled. Returns WAIT_OBJECT_0 + the lowest signalled
// index (an auto-reset event is consumed, the others are left as they are), WAIT_TIMEOUT, or
// WAIT_FAILED when the set is invalid: empty, more than MAXIMUM_WAIT_OBJECTS, or holding an
// empty handle. Never busy-waits.
DWORD waitAny(std::span<const Event> events, DWORD timeoutMs);

}  // namespace os
