// The monitor's power state: the flash limit after a silent installation counts the times the
// screen comes on after being off.
#include <atomic>
#include <mutex>

#include "common/condition_trigger.h"
#include "os/power.h"
#include "service/conditions/condition_check.h"
#include "service/session/enum_user_logon_session.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

// Starts undetermined, is reset by each registration and otherwise written only by the callback.
// It is atomic because the callback thread writes it while ScreenState reads it from other
// threads.
std::atomic<DWORD> g_screenState{EnumUserLogonSession::kScreenUndetermined};

// The registration, guarded: the worker's start and stop reach it from the service thread,
// a test from its own.
std::mutex g_registrationLock;
// Allocated once and never deleted, so the registration outlives static destruction; each access
// in this file happens under g_registrationLock.
os::Notification& registration() {
  static os::Notification* const notification = new os::Notification();
  return *notification;
}

}  // namespace

void EnumUserLogonSession::RegisterScreenNotification(DWORD /*unused*/) {
  std::lock_guard<std::mutex> guard(g_registrationLock);
  // Dropping any earlier registration first means a repeated call leaves a single registration in
  // place.
  registration().close();
  g_screenState = kScreenUndetermined;
  os::Notification notification;
  // Registers into a local object and moves it into the slot only on success, so a failure leaves
  // the slot closed and the state undetermined.
  const DWORD rc = os::registerPowerSettingNotification(
      os::GUID_MONITOR_POWER_ON,
      [](const os::Guid& setting, DWORD value) { ScreenNotifyCallback(setting, value); },
      notification);
  if (rc != ERROR_SUCCESS) {
    WriteTraceLine("EnumUserLogonSession::RegisterScreenNotification : RegisterPowerSettingNotification FAILED!\n");
    return;
  }
  registration() = std::move(notification);
}

void EnumUserLogonSession::UnRegisterScreenNotification() {
  WriteTraceLine("EnumUserLogonSession::UnRegisterScreenNotification : %s: ++\n", "UnRegisterScreenNotification");
  {
    // The lock keeps this close from interleaving with a concurrent RegisterScreenNotification.
    std::lock_guard<std::mutex> guard(g_registrationLock);
    registration().close();  // waits for a callback that runs
  }
  WriteTraceLine("EnumUserLogonSession::UnRegisterScreenNotification : %s: --\n", "UnRegisterScreenNotification");
}

DWORD EnumUserLogonSession::ScreenNotifyCallback(const os::Guid& setting, DWORD value) {
  // Notifications for any other setting change neither the state nor the indicator thread.
  if (!(setting == os::GUID_MONITOR_POWER_ON)) return 0;
  // Read before the write so that an off-to-on transition can be told apart: previous 0 and value
  // 1 refreshes the count.
  const DWORD previous = g_screenState.load();
  if (value == kScreenOff) {
    WriteTraceLine("EnumUserLogonSession::ScreenNotifyCallback : ScreenState changed: **** MONITOR_SCREEN_POWER_OFF\n");
    g_screenState = kScreenOff;
  } else if (value == kScreenOn) {
    WriteTraceLine("EnumUserLogonSession::ScreenNotifyCallback : ScreenState changed: **** MONITOR_SCREEN_POWER_ON\n");
    g_screenState = kScreenOn;
    // On after undetermined (such as the first notification) or on after on does not refresh the
    // count.
    if (previous == kScreenOff) {
      SkerrySvcWork* worker = SkerrySvcWork::getInstance();
      const DWORD before = worker->m_dwFlashLimitRebootCount.load();
      const DWORD after = ConditionCheck::SilentInstallFlashLimitRebootCount();
      worker->m_dwFlashLimitRebootCount = after;
      WriteTraceLine("EnumUserLogonSession::ScreenNotifyCallback : pre_dwFlashLimitRebootCount: %d, m_dwFlashLimitRebootCount: %d\n",
                     static_cast<int>(before), static_cast<int>(after));
      // Example: a count of 1 before and 0 after fires the release trigger; 2 to 1, or 0 to 0,
      // does not.
      if (before == 1 && after == 0) worker->SetConditionEvent(FLASH_LIMIT_REBOOT_COUNT_RELEASE_TRIGGER);
    }
  } else {
    WriteTraceLine("EnumUserLogonSession::ScreenNotifyCallback : ScreenState changed: **** UNKNOWN SCREEN STATE\n");
    g_screenState = kScreenUndetermined;
  }
  // Runs after every notification for the monitor setting, whatever its value.
  ConditionCheck::ControlATURCIndicateThread();
  return 0;
}

DWORD EnumUserLogonSession::ScreenState() { return g_screenState.load(); }
