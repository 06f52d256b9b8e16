/*
 * Watches the state folder with inotify on a background thread and calls the handler when a listed
 * fact file changes. startWatch creates the folder, the inotify and eventfd descriptors and the
 * watch, primes the handler and only then starts the thread, so changes made after priming are
 * seen. Notification owns a shared Impl; close sets stopping, wakes the thread through the eventfd
 * and joins it, or detaches it when called from the thread's own callback. The thread ends when
 * the handler's started or changed returns false, on a poll error, or on stop.
 */
#include "os/posix/machine_state_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

#include "os/posix/errno_map_internal.h"
#include "os/posix/machine_state_store.h"

namespace os {

struct Notification::Impl {
  ~Impl() {
    if (inotifyFd >= 0) ::close(inotifyFd);
    if (stopFd >= 0) ::close(stopFd);
  }

  void run();
  // Reads every queued inotify record; true when one of them concerns a watched file.
  bool drain();

  int inotifyFd = -1;
  int stopFd = -1;
  std::vector<std::string> files;
  std::unique_ptr<facts::WatchHandler> handler;
  std::atomic<bool> stopping{false};
  std::thread thread;  // only the owner of the handle touches it
};

void Notification::Impl::run() {
  // A handler that does not start ends the thread before it waits.
  if (stopping.load() || !handler->started()) return;
  for (;;) {
    // Waits without a timeout on both the watch and the stop descriptor.
    struct pollfd ready[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop request wins over queued changes.
    if (stopping.load() || ready[1].revents != 0) return;
    if (ready[0].revents & (POLLERR | POLLNVAL)) return;
    // The handler is called once per drained batch, however many records it held.
    if ((ready[0].revents & POLLIN) && drain()) {
      if (stopping.load() || !handler->changed()) return;
    }
  }
}

bool Notification::Impl::drain() {
  bool relevant = false;
  alignas(struct inotify_event) char buffer[8192];
  for (;;) {
    // The descriptor is non-blocking, so a read of an empty queue ends the drain.
    ssize_t got = ::read(inotifyFd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return relevant;  // EAGAIN: the queue is empty
    }
    if (got == 0) return relevant;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      // An overflowed queue lost records, so it is treated as a change.
      if (event->mask & IN_Q_OVERFLOW) relevant = true;
      if (event->len > 0) {
        std::string name(event->name);
        // Temporary files whose names start with '.' match only if they are listed.
        if (std::find(files.begin(), files.end(), name) != files.end()) relevant = true;
      }
      // Each record is the fixed header followed by len bytes of padded name.
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
}

Notification::Notification(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Notification::Notification(Notification&& other) noexcept : impl_(std::move(other.impl_)) {}

Notification& Notification::operator=(Notification&& other) noexcept {
  if (this != &other) {
    close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Notification::~Notification() { close(); }

void Notification::close() {
  if (!impl_) return;
  // impl_ is emptied first, so a second close does nothing.
  std::shared_ptr<Impl> impl = std::move(impl_);
  impl->stopping.store(true);
  const std::uint64_t one = 1;
  // The eventfd write wakes poll even while the thread is blocked in it.
  while (::write(impl->stopFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  if (!impl->thread.joinable()) return;
  // A thread cannot join itself; since the lambda holds its own shared_ptr, Impl stays alive until
  // run returns.
  if (impl->thread.get_id() == std::this_thread::get_id())
    impl->thread.detach();  // closed from its own callback: the thread ends when it returns
  else
    impl->thread.join();
}

namespace facts {

DWORD startWatch(const std::vector<std::string>& files, std::unique_ptr<WatchHandler> handler,
                 Notification& out) {
  const std::string dir = stateDirectory();
  if (DWORD made = ensureStateDirectory(dir); made != ERROR_SUCCESS) return made;
  // Shared so the thread lambda keeps Impl alive after a detach.
  auto impl = std::make_shared<Notification::Impl>();
  impl->files = files;
  impl->handler = std::move(handler);
  impl->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotifyFd < 0) return detail::win32FromErrno(errno, ERROR_INVALID_FUNCTION);
  impl->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stopFd < 0) return detail::win32FromErrno(errno, ERROR_INVALID_FUNCTION);
  // IN_MOVED_TO sees a temporary file renamed over a fact; IN_ONLYDIR makes the watch fail if the
  // path is not a folder.
  const std::uint32_t mask = IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_DELETE | IN_ONLYDIR;
  if (::inotify_add_watch(impl->inotifyFd, dir.c_str(), mask) < 0)
    return detail::win32FromErrno(errno, ERROR_INVALID_FUNCTION);
  impl->handler->stateDir = dir;
  // Priming happens after the watch is registered, so nothing between the two is missed.
  impl->handler->prime();
  try {
    impl->thread = std::thread([impl]() { impl->run(); });
  } catch (const std::system_error&) {
    // A failed thread start destroys Impl, whose destructor closes both descriptors.
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  out = Notification(std::move(impl));
  return ERROR_SUCCESS;
}

}  // namespace facts

}  // namespace os
