/*
 * Creation and close change the held handle under the lock. Set and reset act on a copy taken
 * through get, so they never hold the lock during the event call.
 */
#include "service/worker/event_slot.h"

#include <exception>

bool EventSlot::createIfEmpty() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_event.valid()) {
    try {
      m_event = os::Event::create(false, false);
    } catch (const std::exception&) {
      // A creation that throws leaves the slot empty, so callers only see false.
      m_event = os::Event();
    }
  }
  return m_event.valid();
}

void EventSlot::close() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_event.close();
}

os::Event EventSlot::get() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_event;
}

bool EventSlot::exists() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_event.valid();
}

bool EventSlot::set() const {
  os::Event event = get();
  if (!event.valid()) return false;
  event.set();
  return true;
}

bool EventSlot::reset() const {
  os::Event event = get();
  if (!event.valid()) return false;
  event.reset();
  return true;
}
