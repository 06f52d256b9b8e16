/*
 * Turns folder changes in the registry store into one-shot event signals for
 * RegNotifyChangeKeyValue, with one inotify instance and one polling thread for the whole process.
 * start, under lock_, starts the thread on first use, puts a watch on the key folder (and, for a
 * subtree, on every key folder below), and then checks that the key's record still carries the
 * expected id. The thread wakes on inotify or on the eventfd; drainLocked reads event batches and
 * handleLocked routes each one to the registrations holding that watch descriptor. Registrations
 * share watches through reference counts in dirs_, and firing, cancelling or a failed start
 * releases every descriptor the registration took.
 */
#include "os/posix/registry_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "os/posix/errno_map_internal.h"
#include "os/posix/registry_store.h"

namespace os::reg {

namespace {

// Only entries appearing, vanishing or being renamed in the folder, plus the folder itself going
// away, are reported; in-place writes are not, since the store changes key.dat only by rename.
// IN_ONLYDIR makes a watch on a non-folder fail with ENOTDIR, which fromErrno reports as a deleted
// key.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// One pending registration; it lives in registrations_ until it fires or is cancelled.
struct Registration {
  Event event;
  DWORD filter = 0;
  bool subtree = false;
  // Set to -1 once the kernel has dropped the key's own watch.
  int rootWd = -1;
  std::vector<int> wds;  // every watch it holds a reference on, the root's first
};

// inotify_add_watch returns the same descriptor for a folder that is already watched, so
// registrations share one entry here and the kernel watch is removed only when the last reference
// is released.
struct WatchedDir {
  std::string path;
  int references = 0;
};

class WatchService {
 public:
  DWORD start(const std::string& keyDir, std::uint64_t expectedId, bool subtree, DWORD filter,
              const Event& event, std::uint64_t& id);
  void cancel(std::uint64_t id);
  bool pending(std::uint64_t id);
  void stopAtExit();

 private:
  DWORD startThreadLocked();
  void run();
  void drainLocked();
  void handleLocked(const inotify_event& change);
  // Watches dir and every key folder below it for the registration; true when one of the
  // keys found already holds values.
  bool addTreeLocked(Registration& registration, const std::string& dir, bool lookForValues,
                     DWORD& error);
  DWORD addWatchLocked(Registration& registration, const std::string& dir);
  void releaseTreeLocked(Registration& registration, const std::string& dir);
  void releaseWatchLocked(int wd);
  void fireLocked(std::map<std::uint64_t, Registration>::iterator which);
  void forgetWatchLocked(int wd);

  std::mutex lock_;
  int inotifyFd_ = -1;
  int wakeFd_ = -1;
  bool stopping_ = false;
  std::thread thread_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Registration> registrations_;
  // Keyed by watch descriptor; an event whose descriptor is missing here is dropped.
  std::unordered_map<int, WatchedDir> dirs_;
};

// Never destroyed: the exit handler and late key destructors may still reach it.
WatchService& service() {
  static WatchService* instance = new WatchService;
  return *instance;
}

void stopServiceAtExit() { service().stopAtExit(); }

// A watched folder that is gone is a deleted key; ENOSPC is inotify's watch limit.
DWORD fromErrno(int error) {
  return detail::win32FromErrno(error, ERROR_INVALID_FUNCTION,
                                {{ENOENT, ERROR_KEY_DELETED},
                                 {ENOTDIR, ERROR_KEY_DELETED},
                                 {ENOSPC, ERROR_NOT_ENOUGH_MEMORY}});
}

bool isPrivateName(const char* name) { return name[0] == '.'; }

}  // namespace

// Once stopping_ is set no new thread is started. On any failure both descriptors are closed
// again, so a later start tries afresh.
DWORD WatchService::startThreadLocked() {
  if (stopping_) return ERROR_OPERATION_ABORTED;
  if (thread_.joinable()) return ERROR_SUCCESS;
  inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0) return fromErrno(errno);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    int error = errno;
    ::close(inotifyFd_);
    inotifyFd_ = -1;
    return fromErrno(error);
  }
  // The thread sets events; touching one first makes the event module's own statics older
  // than our exit handler, so they are still alive when the handler stops the thread.
  Event::create(false).set();
  // The function-local static makes the exit handler register only once per process.
  static const bool registered = std::atexit(stopServiceAtExit) == 0;
  (void)registered;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    ::close(inotifyFd_);
    ::close(wakeFd_);
    inotifyFd_ = wakeFd_ = -1;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return ERROR_SUCCESS;
}

// The eventfd is written under lock_ to wake a thread blocked in poll; the join happens outside
// the lock because run takes lock_ after poll returns and must see stopping_ to exit.
void WatchService::stopAtExit() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    thread = std::move(thread_);
    std::uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
  }
  if (thread.joinable()) thread.join();
}

void WatchService::run() {
  for (;;) {
    pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return;
    drainLocked();
  }
}

void WatchService::drainLocked() {
  // Room for 16 events that each carry a name of the maximum length. The descriptor is
  // non-blocking, so once the queue is empty read fails with EAGAIN and the loop returns.
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    ssize_t got = ::read(inotifyFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    // The kernel pads each name so that the next record is aligned again.
    for (ssize_t offset = 0; offset < got;) {
      const auto* change = reinterpret_cast<const inotify_event*>(buffer + offset);
      handleLocked(*change);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + change->len);
    }
  }
}

void WatchService::handleLocked(const inotify_event& change) {
  // An overflow event has no watch descriptor. Each fireLocked erases the registration it fires,
  // so this loop ends with none left.
  if (change.mask & IN_Q_OVERFLOW) {
    // Changes were lost: wake everyone, they re-read what they watch.
    while (!registrations_.empty()) fireLocked(registrations_.begin());
    return;
  }
  // IN_IGNORED follows both inotify_rm_watch and a deleted folder. In the first case
  // releaseWatchLocked has already erased the entry, so forgetWatchLocked does nothing.
  if (change.mask & IN_IGNORED) {
    forgetWatchLocked(change.wd);
    return;
  }
  auto dir = dirs_.find(change.wd);
  if (dir == dirs_.end()) return;
  // A copy, because fireLocked can erase this dirs_ entry while the loop below is still running.
  const std::string dirPath = dir->second.path;
  const char* name = change.len ? change.name : "";

  for (auto it = registrations_.begin(); it != registrations_.end();) {
    Registration& registration = it->second;
    // The iterator is advanced before fireLocked can erase the current registration.
    auto current = it++;
    if (std::find(registration.wds.begin(), registration.wds.end(), change.wd) ==
        registration.wds.end())
      continue;
    const bool isRoot = change.wd == registration.rootWd;
    // A sub-folder going away is already reported to its parent as IN_DELETE or IN_MOVED_FROM;
    // only the key's own folder counts here.
    if (change.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      if (isRoot) fireLocked(current);  // the watched key itself was deleted
      continue;
    }
    if (!name[0] || isPrivateName(name)) continue;
    if (std::strcmp(name, kRecordFile) == 0) {
      // A new key.dat arrives as IN_MOVED_TO and a removed one as IN_DELETE. Renaming the old copy
      // to key.dat.prev gives IN_MOVED_FROM, which is ignored.
      if ((change.mask & (IN_MOVED_TO | IN_DELETE)) && (registration.filter & REG_NOTIFY_CHANGE_LAST_SET))
        fireLocked(current);
      continue;
    }
    // Other files, such as key.dat.prev or key.dat.damaged, are not changes to watch for.
    if (!(change.mask & IN_ISDIR)) continue;
    // With a subtree, wds includes the folders below, so a sub-key added or removed at any depth
    // fires.
    if (registration.filter & REG_NOTIFY_CHANGE_NAME) {
      fireLocked(current);
      continue;
    }
    if (!registration.subtree) continue;
    const std::string child = dirPath + "/" + name;
    if (change.mask & (IN_MOVED_TO | IN_CREATE)) {
      DWORD error = ERROR_SUCCESS;
      // Values set in the new key before its watch was in place would go unseen otherwise;
      // a key is always created empty, so values found there were set since.
      bool hasValues = addTreeLocked(registration, child, true, error);
      if (hasValues && (registration.filter & REG_NOTIFY_CHANGE_LAST_SET)) fireLocked(current);
    } else if (change.mask & (IN_MOVED_FROM | IN_DELETE)) {
      releaseTreeLocked(registration, child);
    }
  }
}

// dirs_[wd] either creates the entry or reuses a shared one; each call adds one reference and one
// wds entry.
DWORD WatchService::addWatchLocked(Registration& registration, const std::string& dir) {
  int wd = ::inotify_add_watch(inotifyFd_, dir.c_str(), kWatchMask);
  if (wd < 0) return fromErrno(errno);
  WatchedDir& watched = dirs_[wd];
  watched.path = dir;
  ++watched.references;
  registration.wds.push_back(wd);
  return ERROR_SUCCESS;
}

// Recurses depth-first. If the folder's own watch fails, its children are not visited. Among the
// children, the last failure that is not a deleted key is the one left in error.
bool WatchService::addTreeLocked(Registration& registration, const std::string& dir,
                                 bool lookForValues, DWORD& error) {
  // The watch goes in before the listing, so a sub-key created meanwhile is either listed or
  // reported.
  error = addWatchLocked(registration, dir);
  if (error != ERROR_SUCCESS) return false;
  bool hasValues = false;
  if (lookForValues) {
    KeyRecord record;
    // A missing or damaged record counts as holding no values.
    hasValues = readRecord(dir, record) == ERROR_SUCCESS && !record.values.empty();
  }
  std::vector<std::string> children;
  // A folder that vanished after its watch was added keeps the watch; its IN_IGNORED cleans it up.
  if (listKeyFolders(dir, children) != ERROR_SUCCESS) return hasValues;
  for (const std::string& child : children) {
    DWORD childError = ERROR_SUCCESS;
    if (addTreeLocked(registration, dir + "/" + child, lookForValues, childError)) hasValues = true;
    // A sub-key deleted while we walk is no failure; running out of watches is.
    if (childError != ERROR_SUCCESS && childError != ERROR_KEY_DELETED) error = childError;
  }
  return hasValues;
}

// Descriptors already forgotten through IN_IGNORED are ignored.
void WatchService::releaseWatchLocked(int wd) {
  auto dir = dirs_.find(wd);
  if (dir == dirs_.end()) return;
  if (--dir->second.references <= 0) {
    ::inotify_rm_watch(inotifyFd_, wd);
    dirs_.erase(dir);
  }
}

// Only this registration's references are released, and never the root's. The trailing '/' keeps a
// sibling such as "a/bc" from matching "a/b".
void WatchService::releaseTreeLocked(Registration& registration, const std::string& dir) {
  const std::string below = dir + "/";
  for (auto it = registration.wds.begin(); it != registration.wds.end();) {
    auto watched = dirs_.find(*it);
    bool inside = watched != dirs_.end() && *it != registration.rootWd &&
                  (watched->second.path == dir || watched->second.path.rfind(below, 0) == 0);
    if (inside) {
      releaseWatchLocked(*it);
      it = registration.wds.erase(it);
    } else {
      ++it;
    }
  }
}

// Because the removed descriptor may be any watched folder, each registration drops it; a
// registration whose root it was fires, since its key is gone.
void WatchService::forgetWatchLocked(int wd) {
  // The kernel dropped the watch (its folder is gone): nobody holds it any more.
  if (dirs_.erase(wd) == 0) return;
  for (auto it = registrations_.begin(); it != registrations_.end();) {
    auto current = it++;
    auto& wds = current->second.wds;
    wds.erase(std::remove(wds.begin(), wds.end(), wd), wds.end());
    if (current->second.rootWd == wd) {
      current->second.rootWd = -1;
      fireLocked(current);
    }
  }
}

// Sets the event, releases each watch, and erases the registration, so the caller must not use the
// iterator afterwards.
void WatchService::fireLocked(std::map<std::uint64_t, Registration>::iterator which) {
  which->second.event.set();
  for (int wd : which->second.wds) releaseWatchLocked(wd);
  registrations_.erase(which);
}

// The watch goes in before the record is read. A key deleted and recreated in between then shows a
// different id, for example expectedId 7 against record.id 9, and gives ERROR_KEY_DELETED instead
// of a watch on the wrong key.
DWORD WatchService::start(const std::string& keyDir, std::uint64_t expectedId, bool subtree,
                          DWORD filter, const Event& event, std::uint64_t& id) {
  std::lock_guard<std::mutex> guard(lock_);
  DWORD result = startThreadLocked();
  if (result != ERROR_SUCCESS) return result;
  // Changes already queued happened before this registration: they are not its business.
  drainLocked();

  Registration registration;
  registration.event = event;
  registration.filter = filter;
  registration.subtree = subtree;
  result = addWatchLocked(registration, keyDir);
  if (result == ERROR_SUCCESS) {
    registration.rootWd = registration.wds.front();
    KeyRecord record;
    DWORD read = readRecord(keyDir, record);
    // A root key may have no key.dat, so for expectedId 0 a missing record is still the same key.
    bool sameKey = expectedId == 0 ? (read == ERROR_SUCCESS || read == ERROR_FILE_NOT_FOUND)
                                   : (read == ERROR_SUCCESS && record.id == expectedId);
    if (!sameKey) result = read == ERROR_BADDB ? ERROR_BADDB : ERROR_KEY_DELETED;
  }
  if (result == ERROR_SUCCESS && subtree) {
    std::vector<std::string> children;
    // A listing failure is ignored here; the root watch still reports later changes.
    listKeyFolders(keyDir, children);
    for (const std::string& child : children) {
      DWORD childError = ERROR_SUCCESS;
      // No value check: values present now were set before the registration and are not its
      // business.
      addTreeLocked(registration, keyDir + "/" + child, false, childError);
      if (childError != ERROR_SUCCESS && childError != ERROR_KEY_DELETED) result = childError;
    }
  }
  if (result != ERROR_SUCCESS) {
    for (int wd : registration.wds) releaseWatchLocked(wd);
    return result;
  }
  // Ids start at 1 and only grow, so an id from a registration that fired is never reused in this
  // process.
  id = nextId_++;
  registrations_.emplace(id, std::move(registration));
  return ERROR_SUCCESS;
}

// Firing happens only under lock_, so once this returns the thread can no longer set this
// registration's event.
void WatchService::cancel(std::uint64_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = registrations_.find(id);
  if (it == registrations_.end()) return;
  for (int wd : it->second.wds) releaseWatchLocked(wd);
  registrations_.erase(it);
}

bool WatchService::pending(std::uint64_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  return registrations_.count(id) != 0;
}

DWORD startWatch(const std::string& keyDir, std::uint64_t expectedId, bool subtree, DWORD filter,
                 const Event& event, std::uint64_t& registration) {
  return service().start(keyDir, expectedId, subtree, filter, event, registration);
}

void cancelWatch(std::uint64_t registration) { service().cancel(registration); }

bool watchPending(std::uint64_t registration) { return service().pending(registration); }

}  // namespace os::reg
