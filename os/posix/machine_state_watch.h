#pragma once
// The thread behind an os::Notification: an inotify watch on <machine root>/machine that wakes
// when one of the named fact files is replaced or removed, and hands the change to a handler
// that reads the fact and calls the registrant back.
#include <memory>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/machine_state.h"

namespace os::facts {

class WatchHandler {
 public:
  virtual ~WatchHandler() = default;
  // The state folder of the machine root the registration was made for; set before prime().
  std::string stateDir;
  // On the registering thread, once the watch is armed: take the fact's state as it is now,
  // so every later change is seen.
  virtual void prime() {}
  // First thing on the watch thread (a power-setting registration reports the current value).
  // Returning false ends the registration.
  virtual bool started() { return true; }
  // After one or more of the watched files changed. Returning false ends the registration.
  virtual bool changed() = 0;
};

// Arms the watch, primes the handler and starts the thread. ERROR_SUCCESS, or the failure to
// make the state folder, to watch it or to start a thread.
DWORD startWatch(const std::vector<std::string>& files, std::unique_ptr<WatchHandler> handler,
                 Notification& out);

}  // namespace os::facts
