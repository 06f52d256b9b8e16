#pragma once
// Which terminal-services session is active, if any: the one question that decides whether
// anything may be shown to a person.
#include <cstdint>

#include "common/win32_types.h"
#include "os/machine_state.h"

class EnumUserLogonSession {
 public:
  // The id of the first session in the active state; 0 when none is active or the sessions
  // cannot be enumerated (traced).
  static std::uint32_t GetCurrentSessionId();

  // ---- the monitor's power state (screen_notification.cpp) --------------------------------

  // Screen states as this class keeps them.
  static constexpr DWORD kScreenOff = 0;
  static constexpr DWORD kScreenOn = 1;
  static constexpr DWORD kScreenUndetermined = 2;

  // Registers for the monitor's power state; the state is undetermined until the first
  // notification. The argument is not used.
  static void RegisterScreenNotification(DWORD unused);
  // Removes the registration; no callback runs after it returns.
  static void UnRegisterScreenNotification();
  // One power-setting notification. A screen that comes on after being off refreshes the
  // worker's reboot-limit count (and releases the flash limit when it went from 1 to 0).
  static DWORD ScreenNotifyCallback(const os::Guid& setting, DWORD value);
  // The state the last notification left (for tests).
  static DWORD ScreenState();
};
