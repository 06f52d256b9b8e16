// The two package watchers: the firmware-update driver sets "NewFwPackage" (or
// "NewFwPackage_Ext") in WUDF, the SAR configuration driver "Config_Inst" in SARCFG, after
// they put a package on disk. A flag that reads 1 wakes the main thread.
//
// The watcher keeps its key open and registers the next notification before it reads the
// flags of the change that woke it, so a write made while it reads is never lost.
#include "common/condition_trigger.h"
#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "service/watchers/watch_support.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

constexpr DWORD kFlagRetries = 5;
constexpr DWORD kFlagRetryMs = 200;

struct PackageWatch {
  const char* prefix;            // "Registry::monitorFwUpdateRegistryThread : "
  const wchar_t* subKey;         // the watched key
  const char* notifyFailLine;    // after the prefix
  DWORD (*createMissing)();      // writes the flag 0 with key creation
  DWORD (*waitForParent)();      // one change below the parent key
  void (*readFlags)(const char* prefix);
};

void signalWhenOne(DWORD value, int trigger) {
  if (value != 1) return;
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  if (worker->m_ConditionEvents[static_cast<std::size_t>(trigger)].exists())
    worker->SetConditionEvent(trigger);
}

void readFirmwareFlags(const char* prefix) {
  if (Registry::queryNewFwPackageStatus(kFlagRetries, kFlagRetryMs, true) == 1) {
    WriteTraceLine("%sNewFwPackageExt is 1, set to 0\n", prefix);
    Registry::setNewFwPackage_Ext(0);
    Registry::setNewFwPackage(1);
  }
  const DWORD value = Registry::queryNewFwPackageStatus(kFlagRetries, kFlagRetryMs, false);
  WriteTraceLine("%sdwNewPackage -> %d\n", prefix, static_cast<int>(value));
  signalWhenOne(value, FW_UPGRADE_EVENT_TRIGGER);
}

void readSarFlag(const char* prefix) {
  const DWORD value = Registry::queryNewSarPackageStatus(kFlagRetries, kFlagRetryMs);
  WriteTraceLine("%sdwNewSarPackage -> %d\n", prefix, static_cast<int>(value));
  signalWhenOne(value, SAR_UPGRADE_EVENT_TRIGGER);
}

void runPackageWatch(const PackageWatch& w) {
  WriteTraceLine("%s++\n", w.prefix);
  watch::WatchedKey watched;
  bool changed = false;  // a change was seen whose flags are still to be read
  while (watch::workerRunning()) {
    if (!watched.createEvent(false)) {
      WriteTraceLine("%sCreateEvent FAIL, monitor again after 5s\n", w.prefix);
      if (!watch::sleepBeforeRetry()) break;
      continue;
    }
    if (!watched.key.isOpen() && watched.open(w.subKey) != ERROR_SUCCESS) {
      watched.close();
      if (w.createMissing() == ERROR_SUCCESS) continue;  // the key exists now: watch it
      w.waitForParent();
      changed = true;
      continue;
    }
    if (watched.registerChange(true, watch::kChangeLastSet) != ERROR_SUCCESS) {
      watched.close();
      WriteTraceLine("%s%s", w.prefix, w.notifyFailLine);
      if (!watch::sleepBeforeRetry()) break;
      continue;
    }
    if (changed) {
      changed = false;
      w.readFlags(w.prefix);
      continue;  // the notification registered above may already hold a change
    }
    WriteTraceLine("%sWaitForSingleObject, wait registry to be changed...\n", w.prefix);
    if (!watch::waitForChange(watched) || !watch::workerRunning()) break;
    WriteTraceLine("%sRegistry is changed\n", w.prefix);
    changed = true;
  }
  watched.close();
  WriteTraceLine("%s--\n", w.prefix);
}

}  // namespace

void Registry::monitorFwUpdateRegistryThread() {
  runPackageWatch({"Registry::monitorFwUpdateRegistryThread : ", regkey::kWudf,
                   "\t RegNotifyChangeKeyValue FAIL, monitor again after 5s\n",
                   [] { return Registry::setNewFwPackage(0); }, Registry::monitorWUDFService,
                   readFirmwareFlags});
}

void Registry::monitorSarRegistryThread() {
  runPackageWatch({"Registry::monitorSarRegistryThread : ", regkey::kSarConfig,
                   "RegNotifyChangeKeyValue FAIL, monitor again after 5s\n",
                   [] { return Registry::setConfig_Inst(0, true); },
                   Registry::monitorSarCfgFartherRegPath, readSarFlag});
}
