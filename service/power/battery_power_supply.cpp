#include "service/power/battery_power_supply.h"

#include <utility>

#include "common/condition_trigger.h"
#include "service/seams/seams.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

BatteryPowerSupply::BatteryPowerSupply() { RegisterPowerSupplyNotification(); }

// The handle's own destructor ends a registration the owner did not end.
BatteryPowerSupply::~BatteryPowerSupply() = default;

namespace {

// How long a registration waits for the report of the current power source.
constexpr DWORD kFirstReportWaitMs = 1000;

}  // namespace

void BatteryPowerSupply::RegisterPowerSupplyNotification() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_hPowerNotify.close();
  // The registration reports the current source first, on the notification's thread. It is
  // awaited so that a stale report cannot arrive after the battery gate set the wait flag and
  // cancel the wait (or wake the worker) on a PC that is not being plugged in.
  const os::Event firstReport = os::Event::create(true);
  os::Notification notification;
  const DWORD rc = os::registerPowerSettingNotification(
      os::GUID_ACDC_POWER_SOURCE,
      [firstReport](const os::Guid& setting, DWORD value) {
        PowerNotifyCallback(setting, value);
        firstReport.set();
      },
      notification);
  if (rc != ERROR_SUCCESS) {
    WriteTraceLine("BatteryPowerSupply::RegisterPowerSupplyNotification : RegisterPowerSupplyNotification FAILED!\n");
    return;
  }
  // An unreadable power state reports nothing; the wait is bounded for it.
  os::SystemPowerStatus status;
  if (os::getSystemPowerStatus(status) == ERROR_SUCCESS) firstReport.wait(kFirstReportWaitMs);
  m_hPowerNotify = std::move(notification);
}

void BatteryPowerSupply::UnRegisterPowerSupplyNotification() {
  WriteTraceLine("BatteryPowerSupply::UnRegisterPowerSupplyNotification : ++\n");
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_hPowerNotify.active()) m_hPowerNotify.close();  // waits for a callback that runs
  }
  WriteTraceLine("BatteryPowerSupply::UnRegisterPowerSupplyNotification : --\n");
}

DWORD BatteryPowerSupply::checkBatteryLevel() {
  if (auto fake = seams::checkBatteryLevel.fake()) return (*fake)();
  os::SystemPowerStatus status;
  const DWORD rc = os::getSystemPowerStatus(status);
  if (rc != ERROR_SUCCESS) {
    WriteTraceLine("BatteryPowerSupply::checkBatteryLevel : GetSystemPowerStatus FAILED: 0x%x\n",
                   static_cast<unsigned>(rc));
    return kStatusUnreadable;
  }
  if (status.ACLineStatus == os::AC_LINE_OFFLINE) {
    WriteTraceLine("BatteryPowerSupply::checkBatteryLevel : AC power Offline, current battery level: %d\n",
                   static_cast<int>(status.BatteryLifePercent));
    return status.BatteryLifePercent;
  }
  if (status.ACLineStatus == os::AC_LINE_ONLINE) {
    WriteTraceLine("BatteryPowerSupply::checkBatteryLevel : AC power Online, current battery level: %d\n",
                   static_cast<int>(status.BatteryLifePercent));
    return kEnoughPower;
  }
  if (status.ACLineStatus == os::AC_LINE_UNKNOWN)
    WriteTraceLine("BatteryPowerSupply::checkBatteryLevel : AC power Unknown status\n");
  else
    WriteTraceLine("BatteryPowerSupply::checkBatteryLevel : Failed to detect AC power status\n");

  // 255 is "unknown", not a set of flags: it has every bit, high and no-battery included.
  const BYTE flags = status.BatteryFlag;
  if (flags != os::BATTERY_FLAG_UNKNOWN && (flags & os::BATTERY_FLAG_HIGH) != 0) {
    WriteTraceLine("BatteryPowerSupply::checkBatteryLevel : Current battery level is high\n");
    return kEnoughPower;
  }
  if (flags != os::BATTERY_FLAG_UNKNOWN && (flags & os::BATTERY_FLAG_NO_BATTERY) != 0) {
    WriteTraceLine("BatteryPowerSupply::checkBatteryLevel : No system battery installed\n");
    return kNoBattery;
  }
  WriteTraceLine("BatteryPowerSupply::checkBatteryLevel : Battery status is unknown\n");
  return kBatteryUndetermined;
}

namespace {

// Wakes the worker for the flash that waits for power, once: the wait is cleared either way,
// so a second plug-in (or a worker without events) signals nothing.
void resumeFlashWaitingForPower() {
  if (!g_bLowBatteryPending.exchange(false)) return;
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  if (worker->m_ConditionEvents[BATTERY_PLUGIN_EVENT_TRIGGER].exists())
    worker->SetConditionEvent(BATTERY_PLUGIN_EVENT_TRIGGER);
}

}  // namespace

DWORD BatteryPowerSupply::PowerNotifyCallback(const os::Guid& setting, DWORD powerSource) {
  if (!(setting == os::GUID_ACDC_POWER_SOURCE)) return 0;
  switch (powerSource) {
    case os::PoAc:
      WriteTraceLine("BatteryPowerSupply::PowerNotifyCallback : The computer is powered by an AC power source.\n");
      resumeFlashWaitingForPower();
      break;
    case os::PoHot:
      WriteTraceLine("BatteryPowerSupply::PowerNotifyCallback : The computer is powered by a short-term power source such as a UPS device.\n");
      resumeFlashWaitingForPower();
      break;
    case os::PoDc:
      WriteTraceLine("BatteryPowerSupply::PowerNotifyCallback : The system is receiving power from built-in batteries.\n");
      break;
    default:
      WriteTraceLine("BatteryPowerSupply::PowerNotifyCallback : PowerNotifyCallback unknown value\n");
      break;
  }
  return 0;
}
