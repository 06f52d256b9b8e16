#pragma once
// A place that holds one of the worker's events. Watchers signal it from any thread while the
// service thread creates or closes it, so every access goes through the slot's lock; a thread
// that wants to wait takes a copy of the handle (get()), which keeps the event alive even when
// the slot is closed meanwhile.
#include <mutex>

#include "os/event.h"

class EventSlot {
 public:
  EventSlot() = default;
  EventSlot(const EventSlot&) = delete;
  EventSlot& operator=(const EventSlot&) = delete;

  // Creates an unnamed auto-reset, non-signalled event unless the slot already holds one.
  // A failed creation leaves the slot empty. True when the slot holds an event afterwards.
  bool createIfEmpty();
  // Drops the slot's handle; threads holding a copy keep theirs.
  void close();

  os::Event get() const;
  bool exists() const;

  // SetEvent / ResetEvent on the held event; false when the slot is empty.
  bool set() const;
  bool reset() const;

 private:
  mutable std::mutex m_lock;
  os::Event m_event;
};
