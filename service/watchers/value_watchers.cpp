// The two watchers of single values in the service key: "RATConfiguration" (the RAT check)
// and "ModemBlacklist" (the 5G block-list configuration). A value that changed is applied.
//
// The key stays open between changes and the next notification is registered before the
// value is read again, so a write made while the watcher reacts is never lost.
#include <optional>

#include "service/conditions/condition_check.h"
#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "service/watchers/watch_support.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

struct ValueWatch {
  const char* prefix;
  const wchar_t* valueName;
  const char* missingLine;  // after the prefix
  // The block list starts each comparison from 255 and compares the low byte; the RAT watcher
  // keeps the last value it read (0 at first) and compares all of it.
  bool lowByteFromDefault;
  void (*react)(const char* prefix);
};

std::optional<DWORD> readValue(const wchar_t* valueName) {
  DWORD value = 0;
  if (Registry::queryRegistryDWORD(os::RegRoot::LocalMachine, regkey::kService, valueName, value) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

void runValueWatch(const ValueWatch& w) {
  WriteTraceLine("%s++\n", w.prefix);
  constexpr DWORD kBlacklistDefault = 255;
  DWORD previous = w.lowByteFromDefault ? kBlacklistDefault : 0;
  watch::WatchedKey watched;
  bool registered = false;
  while (watch::workerRunning()) {
    if (!registered) {
      if (!watched.createEvent(true)) {
        WriteTraceLine("%sCreateEvent FAIL, monitor again after 5s\n", w.prefix);
        if (!watch::sleepBeforeRetry()) break;
        continue;
      }
      if (watched.open(regkey::kService) != ERROR_SUCCESS) {
        WriteTraceLine("%sRegOpenKeyEx FAIL, monitor again after 5s\n", w.prefix);
        watched.close();
        if (!watch::sleepBeforeRetry()) break;
        continue;
      }
      watched.event.reset();
      if (watched.registerChange(false, watch::kChangeLastSet) != ERROR_SUCCESS) {
        watched.close();
        WriteTraceLine("%sRegNotifyChangeKeyValue FAIL, monitor again after 5s\n", w.prefix);
        if (!watch::sleepBeforeRetry()) break;
        continue;
      }
      registered = true;
      if (const auto value = readValue(w.valueName)) {
        previous = *value;
      } else {
        WriteTraceLine("%s%s", w.prefix, w.missingLine);
        if (w.lowByteFromDefault) previous = kBlacklistDefault;
      }
    }
    WriteTraceLine("%sWaitForSingleObject, wait registry to be changed...\n", w.prefix);
    if (!watch::waitForChange(watched) || !watch::workerRunning()) break;
    WriteTraceLine("%sRegistry is changed\n", w.prefix);
    // The next change is watched for before this one is read.
    watched.event.reset();
    if (watched.registerChange(false, watch::kChangeLastSet) != ERROR_SUCCESS) {
      watched.close();
      registered = false;
    }
    const auto current = readValue(w.valueName);
    if (current) {
      const bool differs = w.lowByteFromDefault ? (*current & 0xFF) != (previous & 0xFF)
                                                : *current != previous;
      if (differs) w.react(w.prefix);
      previous = *current;
    } else if (w.lowByteFromDefault) {
      previous = kBlacklistDefault;
    }
  }
  watched.close();
  WriteTraceLine("%s--\n", w.prefix);
}

}  // namespace

void Registry::monitorRatSettingRegistryThread() {
  runValueWatch({"Registry::monitorRatSettingRegistryThread : ", regvalue::kRatConfiguration,
                 "RAT config registry does not exist. Use default value as pre-value.\n", false,
                 [](const char* prefix) {
                   WriteTraceLine("%sCheck RAT configuration process.\n", prefix);
                   SkerrySvcWork::CheckRatConfigurationProcess();
                 }});
}

void Registry::monitorConfigModemBlacklistRegistryThread() {
  runValueWatch({"Registry::monitorConfigModemBlacklistRegistryThread : ", regvalue::kModemBlacklist,
                 "Config 5G Modem blacklist registry does not exist. Use default value as pre-value.\n",
                 true, [](const char*) { ConditionCheck::CheckConfigModem5GBlacklistProcess(); }});
}
