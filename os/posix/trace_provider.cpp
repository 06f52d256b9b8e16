// Providers: registration, the enable state learned from the session descriptors of the
// machine root (watched with inotify), and EventWriteTransfer.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "os/machine.h"
#include "os/posix/trace_format.h"
#include "os/posix/trace_internal.h"
#include "os/posix/trace_sender.h"
#include "os/posix/trace_store.h"
#include "os/trace.h"

namespace os {

namespace {

using tracing::Target;

// At most this many sessions receive any one event; extra enabling sessions are ignored.
constexpr std::size_t kMaxSessionsPerProvider = 8;

// One session's socket together with the level and keywords that session asked of this provider.
struct SessionTarget {
  std::shared_ptr<Target> target;
  BYTE level;
  QWORD matchAny;
  QWORD matchAll;
};

// What the enable callback was last told; refreshLocked compares against it to skip callbacks when
// nothing changed.
struct EnableState {
  bool enabled = false;
  BYTE level = 0;
  QWORD matchAny = 0;
  QWORD matchAll = 0;
  bool operator==(const EnableState&) const = default;
};

struct Registration {
  REGHANDLE handle = 0;
  GUID provider{};
  PENABLECALLBACK callback = nullptr;
  void* context = nullptr;

  // Serialises the callbacks of this registration; EventUnregister takes it to be sure none
  // runs any more.
  std::mutex callbackLock;
  bool unregistered = false;  // guarded by callbackLock
  EnableState delivered;      // guarded by callbackLock

  std::mutex targetsLock;
  std::vector<SessionTarget> targets;  // guarded by targetsLock
};

// Lives for the whole process (never destroyed), so a provider used during exit finds it.
struct Agent {
  std::mutex tableLock;
  // Handles start at 1 and only grow, so the 0 left by a failed EventRegister never matches a
  // registration.
  std::map<REGHANDLE, std::shared_ptr<Registration>> registrations;  // guarded by tableLock
  REGHANDLE nextHandle = 1;                                          // guarded by tableLock

  std::mutex refreshLock;
  std::string root;  // the machine root whose sessions are watched; guarded by refreshLock
  int inotifyFd = -1;
  int watch = -1;
  bool threadStarted = false;
};

Agent& agent() {
  static Agent* instance = new Agent;
  return *instance;
}

bool sessionEnables(const SessionTarget& session, const EVENT_DESCRIPTOR& event) {
  // A session level of 0 takes every level; otherwise events above it are dropped.
  if (session.level != 0 && event.Level > session.level) return false;
  // An event with no keyword passes every session's keyword filter.
  if (event.Keyword == 0) return true;
  // A session that names no match-any keywords takes events of every keyword.
  const QWORD any = session.matchAny == 0 ? ~QWORD{0} : session.matchAny;
  // Session matchAny 0x3 and matchAll 0x2 with event keyword 0x6: 0x6 & 0x3 is non-zero and 0x6 &
  // 0x2 equals 0x2, so the event is taken.
  return (event.Keyword & any) != 0 && (event.Keyword & session.matchAll) == session.matchAll;
}

// Merges all sessions of one provider into the state the callback sees: matchAny bits are united,
// matchAll bits intersected, and the level is the highest, unless any session asked for level 0,
// which wins; levels 4 and 0 give 0.
EnableState combine(const std::vector<SessionTarget>& targets) {
  EnableState state;
  if (targets.empty()) return state;
  state.enabled = true;
  state.matchAll = ~QWORD{0};
  bool allLevels = false;
  for (const SessionTarget& target : targets) {
    allLevels = allLevels || target.level == 0;
    state.level = std::max(state.level, target.level);
    state.matchAny |= target.matchAny;
    state.matchAll &= target.matchAll;
  }
  if (allLevels) state.level = 0;
  return state;
}

// Copies the table so descriptor reading and callbacks run without tableLock held.
std::vector<std::shared_ptr<Registration>> snapshot() {
  Agent& a = agent();
  std::lock_guard<std::mutex> guard(a.tableLock);
  std::vector<std::shared_ptr<Registration>> all;
  for (auto& [handle, registration] : a.registrations) all.push_back(registration);
  return all;
}

// With refreshLock held.
void refreshLocked() {
  Agent& a = agent();
  const std::vector<std::shared_ptr<Registration>> registrations = snapshot();
  if (registrations.empty() || a.root.empty()) return;

  struct LiveSession {
    std::shared_ptr<Target> target;
    std::vector<TraceProviderEnable> providers;
  };
  std::vector<LiveSession> live;
  auto registered = [&](const GUID& provider) {
    return std::any_of(registrations.begin(), registrations.end(),
                       [&](const auto& registration) { return registration->provider == provider; });
  };
  for (auto& [key, descriptor] : tracing::readAllDescriptors(a.root)) {
    // Only sessions that want one of this process's providers get a socket of ours.
    if (std::none_of(descriptor.providers.begin(), descriptor.providers.end(),
                     [&](const TraceProviderEnable& enable) { return registered(enable.provider); }))
      continue;
    // A session whose socket cannot be connected is left out, so its providers get no target for
    // it in this pass.
    auto target = tracing::connectTarget(a.root, key, descriptor.instance);
    if (target) live.push_back({std::move(target), std::move(descriptor.providers)});
  }

  for (const auto& registration : registrations) {
    std::vector<SessionTarget> targets;
    for (const LiveSession& session : live)
      for (const TraceProviderEnable& enable : session.providers)
        if (enable.provider == registration->provider)
          targets.push_back({session.target, enable.level, enable.matchAnyKeyword,
                             enable.matchAllKeyword});
    // Targets are replaced for every registration, but the callback runs only when the combined
    // state differs from what was last delivered.
    const EnableState state = combine(targets);
    {
      std::lock_guard<std::mutex> guard(registration->targetsLock);
      registration->targets = std::move(targets);
    }
    std::lock_guard<std::mutex> guard(registration->callbackLock);
    // EventUnregister sets the flag under this same lock, so no callback runs once it has
    // returned.
    if (registration->unregistered || registration->delivered == state) continue;
    registration->delivered = state;
    if (registration->callback)
      registration->callback(&registration->provider,
                             state.enabled ? EVENT_CONTROL_CODE_ENABLE_PROVIDER
                                           : EVENT_CONTROL_CODE_DISABLE_PROVIDER,
                             state.level, state.matchAny, state.matchAll, nullptr,
                             registration->context);
  }
}

void agentThread() {
  Agent& a = agent();
  alignas(inotify_event) char events[4096];
  for (;;) {
    pollfd wait{a.inotifyFd, POLLIN, 0};
    // A failed poll is simply retried; the thread never ends.
    if (::poll(&wait, 1, -1) < 0) continue;
    // Several changes usually come together (a rename, then more): one refresh covers them.
    while (::read(a.inotifyFd, events, sizeof events) > 0) {
    }
    std::lock_guard<std::mutex> guard(a.refreshLock);
    refreshLocked();
  }
}

// With refreshLock held: watch the sessions folder of `root`.
void watchRoot(const std::string& root) {
  Agent& a = agent();
  // The inotify descriptor is created once and kept for the process.
  if (a.inotifyFd < 0) {
    a.inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (a.inotifyFd < 0) return;
  }
  // Watching the same root again is a no-op; a new root moves the single watch there.
  if (root == a.root && a.watch >= 0) return;
  if (a.watch >= 0) ::inotify_rm_watch(a.inotifyFd, a.watch);
  a.root = root;
  // The folders are created first because inotify_add_watch needs the sessions folder to exist.
  tracing::makeTraceFolders(root);
  a.watch = ::inotify_add_watch(a.inotifyFd, tracing::sessionsFolder(root).c_str(),
                                IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CLOSE_WRITE);
  if (!a.threadStarted) {
    // If the thread cannot start, threadStarted stays false, and a later call that gets past the
    // early return tries again.
    try {
      std::thread(agentThread).detach();
      a.threadStarted = true;
    } catch (const std::system_error&) {
      // Without the thread, providers still learn of this process's own sessions.
    }
  }
}

}  // namespace

namespace tracing {

// Returns at once when the process has no providers, without creating a watch.
void refreshProviders(const std::string& machineRoot) {
  Agent& a = agent();
  {
    std::lock_guard<std::mutex> guard(a.tableLock);
    if (a.registrations.empty()) return;
  }
  std::lock_guard<std::mutex> guard(a.refreshLock);
  watchRoot(machineRoot);
  refreshLocked();
}

}  // namespace tracing

DWORD EventRegister(const GUID& providerId, PENABLECALLBACK callback, void* callbackContext,
                    REGHANDLE* handle) {
  if (!handle) return ERROR_INVALID_PARAMETER;
  *handle = 0;
  Agent& a = agent();
  auto registration = std::make_shared<Registration>();
  registration->provider = providerId;
  registration->callback = callback;
  registration->context = callbackContext;
  {
    std::lock_guard<std::mutex> guard(a.tableLock);
    registration->handle = a.nextHandle++;
    a.registrations[registration->handle] = registration;
  }
  *handle = registration->handle;
  // Refreshing before returning lets the enable callback fire for sessions already running,
  // possibly before the handle reaches the caller's code.
  tracing::refreshProviders(machineRoot());
  return ERROR_SUCCESS;
}

DWORD EventUnregister(REGHANDLE handle) {
  Agent& a = agent();
  std::shared_ptr<Registration> registration;
  {
    std::lock_guard<std::mutex> guard(a.tableLock);
    auto at = a.registrations.find(handle);
    if (at == a.registrations.end()) return ERROR_INVALID_HANDLE;
    registration = at->second;
    // Erased first, so writes with this handle fail with ERROR_INVALID_HANDLE while the rest of
    // the teardown runs.
    a.registrations.erase(at);
  }
  {
    std::lock_guard<std::mutex> guard(registration->targetsLock);
    registration->targets.clear();
  }
  // Taking the lock waits for a callback already running in refreshLocked to finish.
  std::lock_guard<std::mutex> guard(registration->callbackLock);
  registration->unregistered = true;
  return ERROR_SUCCESS;
}

DWORD EventWriteTransfer(REGHANDLE handle, const EVENT_DESCRIPTOR* descriptor,
                         const GUID* activityId, const GUID* relatedActivityId,
                         DWORD userDataCount, const EVENT_DATA_DESCRIPTOR* userData) {
  (void)relatedActivityId;  // the host keeps no activity transfers
  std::shared_ptr<Registration> registration;
  {
    Agent& a = agent();
    std::lock_guard<std::mutex> guard(a.tableLock);
    auto at = a.registrations.find(handle);
    if (at == a.registrations.end()) return ERROR_INVALID_HANDLE;
    registration = at->second;
  }
  // Checked after the handle lookup, so an unknown handle reports ERROR_INVALID_HANDLE even with
  // bad parameters.
  if (!descriptor || (userDataCount > 0 && !userData)) return ERROR_INVALID_PARAMETER;

  // ETW delivers a provider's events to at most eight sessions; so does the host.
  std::array<std::shared_ptr<Target>, kMaxSessionsPerProvider> wanted;
  std::size_t wantedCount = 0;
  {
    std::lock_guard<std::mutex> guard(registration->targetsLock);
    // The first eight enabling targets in stored order win.
    for (const SessionTarget& target : registration->targets)
      if (wantedCount < wanted.size() && sessionEnables(target, *descriptor))
        wanted[wantedCount++] = target.target;
  }
  if (wantedCount == 0) return ERROR_SUCCESS;

  std::size_t userDataLength = 0;
  for (DWORD i = 0; i < userDataCount; ++i)
    if (userData[i].Reserved == 0) userDataLength += userData[i].Size;
  // The total must fit the 16-bit userDataLength field of the record.
  if (userDataLength > tracing::kMaxUserData) return ERROR_MORE_DATA;

  tracing::RecordHeader header{};
  // Ten bytes of user data make a record of 88 bytes after padding to a multiple of 8.
  header.size = static_cast<std::uint32_t>(tracing::recordSizeFor(userDataLength));
  header.userDataLength = static_cast<std::uint16_t>(userDataLength);
  header.timeStamp = tracing::fileTimeNow();
  header.processId = tracing::currentProcessIdCached();
  header.threadId = tracing::currentThreadIdCached();
  header.provider = registration->provider;
  header.descriptor = *descriptor;
  if (activityId) header.activity = *activityId;
  // queueEvent fails when the send queue is over its limit or no sender thread can be started; it
  // has already counted the event as lost for each target.
  return tracing::queueEvent(wanted.data(), wantedCount, header, userData, userDataCount)
             ? ERROR_SUCCESS
             : ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace os
