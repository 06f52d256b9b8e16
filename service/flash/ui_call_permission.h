#pragma once
// Whether the notification app may be put on screen, one record per process. Messages reach
// the user only while both flags are set and a user is logged on (IsUiCallPermitted,
// service/notify/notify_ui.h). The record also holds the thermal-reset state, which other
// threads read while the reset thread changes it.
#include <atomic>

#include "service/worker/event_slot.h"

class UiCallPermission {
 public:
  static UiCallPermission& instance();

  UiCallPermission(const UiCallPermission&) = delete;
  UiCallPermission& operator=(const UiCallPermission&) = delete;

  // False while the PC is in its out-of-box setup (set by the flash procedure before each
  // flash). Starts false: nothing is shown until the flash procedure has looked.
  std::atomic<bool> m_bUiAllowed{false};
  // True while the flash procedure wants the app on screen.
  std::atomic<bool> m_bAllowCallUi{false};

  // The thermal shut-down reset: the event that aborts a pending reset (created by the reset
  // thread while it waits) and whether that thread runs.
  EventSlot m_Event_AbortResetModem;
  std::atomic<bool> m_bResetModemOnGoing{false};

 private:
  UiCallPermission() = default;
};
