#pragma once
// What the registry watchers share: a key opened for change notifications with its event, and
// the waits that also end at the worker's stop.
#include <string>

#include "common/win32_types.h"
#include "os/event.h"
#include "os/registry.h"

namespace watch {

// REG_NOTIFY_CHANGE_NAME and REG_NOTIFY_CHANGE_LAST_SET.
inline constexpr DWORD kChangeName = 0x1;
inline constexpr DWORD kChangeLastSet = 0x4;
// How long a watcher waits before it tries again after a failed step.
inline constexpr DWORD kRetryDelayMs = 5000;

// Whether the worker still runs (its m_bRunning).
bool workerRunning();

// One watched key: the key opened with notify access and the event its notification sets.
struct WatchedKey {
  os::Event event;
  os::RegistryKey key;

  bool hasEvent() const { return event.valid(); }
  // Creates the event (auto- or manual-reset) unless there is one; false when that failed.
  bool createEvent(bool manualReset);
  DWORD open(const std::wstring& subKey) {
    return os::RegistryKey::open(os::RegRoot::LocalMachine, subKey, os::KEY_NOTIFY, key);
  }
  DWORD registerChange(bool subtree, DWORD filter) { return key.notifyChange(subtree, filter, event); }
  void close() {
    key.close();
    event.close();
  }
};

// Waits for the key's change. True when it changed, false when the worker stops (or the wait
// failed).
bool waitForChange(const WatchedKey& watched);

// Sleeps the watcher's retry delay; false when the worker stops meanwhile.
bool sleepBeforeRetry();

}  // namespace watch
