/*
 * Exposes power status and power notifications on top of two state files. Reads go through
 * readPower or readSessions. Writes go through changePower, which parses, changes, validates and
 * rewrites the power file inside facts::updateState. Each register call picks which file to watch
 * and gives facts::startWatch a WatchHandler, which rereads that file on each change and decides
 * what to report. Setting watches report a value only when it differs from the last one seen.
 * Suspend/resume watches report the PBT_* numbers that setSuspended appends to the power file's
 * journal, and event watches only set an Event.
 */
#include "os/power.h"

#include <optional>

#include "os/posix/machine_state_watch.h"
#include "os/posix/power_store.h"
#include "os/posix/session_store.h"
#include "os/session.h"

namespace os {

namespace {

// The current value of a power setting; nothing while its fact cannot be read.
std::optional<DWORD> settingValue(const Guid& setting, const std::string& dir) {
  if (setting == GUID_MONITOR_POWER_ON) {
    facts::SessionsState sessions;
    if (facts::readSessions(sessions, dir) != ERROR_SUCCESS) return std::nullopt;
    return sessions.screen;
  }
  facts::PowerFile power;
  if (facts::readPower(power, dir) != ERROR_SUCCESS) return std::nullopt;
  if (setting == GUID_ACDC_POWER_SOURCE) return power.state.powerSource;
  return power.state.status.BatteryLifePercent;
}

class PowerSettingWatch : public facts::WatchHandler {
 public:
  PowerSettingWatch(const Guid& setting, PowerSettingCallback callback)
      : setting_(setting), callback_(std::move(callback)) {}

  bool started() override {
    // Reports the starting value once, so the caller does not have to wait for a change. When the
    // file cannot be read, nothing is reported and last_ stays empty, so the first readable value
    // later counts as a change.
    last_ = settingValue(setting_, stateDir);
    if (last_) callback_(setting_, *last_);
    return true;
  }

  bool changed() override {
    std::optional<DWORD> now = settingValue(setting_, stateDir);
    // A failed read keeps last_, so the same value read again after a read error reports nothing:
    // the sequence 80, unreadable, 80 calls back only once.
    if (now && now != last_) {
      last_ = now;
      callback_(setting_, *now);
    }
    return true;
  }

 private:
  Guid setting_;
  PowerSettingCallback callback_;
  std::optional<DWORD> last_;
};

class SuspendResumeWatch : public facts::WatchHandler {
 public:
  explicit SuspendResumeWatch(PowerBroadcastCallback callback) : callback_(std::move(callback)) {}

  // Starts after the journal's current end, so broadcasts written before registration are not
  // delivered. If the file cannot be read, next_ keeps 1 and changed reads from the start of the
  // journal.
  void prime() override {
    facts::PowerFile power;
    if (facts::readPower(power, stateDir) == ERROR_SUCCESS) next_ = power.journal.next;
  }

  bool changed() override {
    facts::PowerFile power;
    if (facts::readPower(power, stateDir) != ERROR_SUCCESS) return true;
    // A journal entry that does not parse as a number up to UINT32_MAX is skipped rather than
    // ending the loop.
    for (const std::string& text : power.journal.since(next_)) {
      std::uint64_t type = 0;
      if (facts::parseNumber(text, UINT32_MAX, type)) callback_(static_cast<DWORD>(type));
    }
    return true;
  }

 private:
  PowerBroadcastCallback callback_;
  std::uint64_t next_ = 1;
};

class PowerEventWatch : public facts::WatchHandler {
 public:
  explicit PowerEventWatch(Event event) : event_(std::move(event)) {}
  bool changed() override {
    event_.set();
    return false;
  }

 private:
  Event event_;
};

// Rejects a percentage above 100 unless it is the unknown marker, and rejects any source beyond
// PoHot.
bool validStatus(const SystemPowerStatus& status, DWORD powerSource) {
  return (status.BatteryLifePercent <= 100 || status.BatteryLifePercent == BATTERY_PERCENTAGE_UNKNOWN) &&
         powerSource <= PoHot;
}

template <typename Change>
DWORD changePower(Change change) {
  // Read-modify-write of the power file inside updateState. A missing file starts from the
  // PowerFile defaults, a parse error or a non-success from change is returned as is, and content
  // is replaced only when both succeed.
  return facts::updateState(facts::kPowerFile, [&](std::string& content, bool exists) {
    facts::PowerFile power;
    if (exists) {
      if (DWORD parsed = facts::parsePower(content, power); parsed != ERROR_SUCCESS) return parsed;
    }
    if (DWORD changed = change(power); changed != ERROR_SUCCESS) return changed;
    content = facts::formatPower(power);
    return ERROR_SUCCESS;
  });
}

}  // namespace

DWORD readPowerState(PowerState& state) {
  facts::PowerFile power;
  if (DWORD read = facts::readPower(power); read != ERROR_SUCCESS) return read;
  state = power.state;
  return ERROR_SUCCESS;
}

DWORD getSystemPowerStatus(SystemPowerStatus& status) {
  PowerState state;
  if (DWORD read = readPowerState(state); read != ERROR_SUCCESS) return read;
  status = state.status;
  return ERROR_SUCCESS;
}

DWORD registerPowerSettingNotification(const Guid& setting, PowerSettingCallback callback,
                                       Notification& out) {
  if (!callback) return ERROR_INVALID_PARAMETER;
  const char* file = nullptr;
  // The setting decides which state file the watch follows; any other GUID is refused before a
  // watch starts.
  if (setting == GUID_MONITOR_POWER_ON)
    file = facts::kSessionsFile;
  else if (setting == GUID_ACDC_POWER_SOURCE || setting == GUID_BATTERY_PERCENTAGE_REMAINING)
    file = facts::kPowerFile;
  else
    return ERROR_INVALID_PARAMETER;
  return facts::startWatch({file}, std::make_unique<PowerSettingWatch>(setting, std::move(callback)),
                           out);
}

DWORD registerSuspendResumeNotification(PowerBroadcastCallback callback, Notification& out) {
  if (!callback) return ERROR_INVALID_PARAMETER;
  return facts::startWatch({facts::kPowerFile},
                           std::make_unique<SuspendResumeWatch>(std::move(callback)), out);
}

DWORD notifyPowerChange(const Event& event, Notification& out) {
  if (!event.valid()) return ERROR_INVALID_HANDLE;
  return facts::startWatch({facts::kPowerFile}, std::make_unique<PowerEventWatch>(event), out);
}

DWORD writePowerStatus(const SystemPowerStatus& status, DWORD powerSource) {
  // Replaces the whole status and source; the result still passes through validStatus, so an
  // out-of-range value returns ERROR_INVALID_PARAMETER.
  return updatePowerStatus([&](SystemPowerStatus& held, DWORD& heldSource) {
    held = status;
    heldSource = powerSource;
  });
}

DWORD updatePowerStatus(const std::function<void(SystemPowerStatus& status, DWORD& powerSource)>& change) {
  return changePower([&](facts::PowerFile& power) -> DWORD {
    // Validation runs after the caller's change, so the combined result is checked as a whole; for
    // example, setting BatteryLifePercent to 150 fails.
    change(power.state.status, power.state.powerSource);
    return validStatus(power.state.status, power.state.powerSource) ? ERROR_SUCCESS
                                                                    : ERROR_INVALID_PARAMETER;
  });
}

DWORD setSuspended(bool suspended) {
  return changePower([&](facts::PowerFile& power) -> DWORD {
    // An unchanged state appends nothing, so repeated calls do not replay a suspend or resume to
    // SuspendResumeWatch.
    if (power.state.suspended == suspended) return ERROR_SUCCESS;
    power.state.suspended = suspended;
    if (suspended) {
      power.journal.append(std::to_string(PBT_APMSUSPEND));
    } else {
      // A resume adds two broadcasts in this order: automatic resume first, then
      // resume-from-suspend.
      power.journal.append(std::to_string(PBT_APMRESUMEAUTOMATIC));
      power.journal.append(std::to_string(PBT_APMRESUMESUSPEND));
    }
    return ERROR_SUCCESS;
  });
}

}  // namespace os
