// The children this process started and not yet reaped. While any is outstanding, one reaper
// thread waits on them all at once (their pidfds and a wake-up eventfd in one poll) and reaps
// each as it ends, so a child whose handle was dropped never lingers as a zombie.
//
// The reaper lives no longer than the children it watches: it leaves when the table is empty,
// and whoever sees the last child end through a handle (a wait, an exit-code query) joins it
// before returning. The os layer is also linked into libraries that are loaded and unloaded:
// the table's destructor, run when the program exits or when such a library is unloaded, ends
// and joins a reaper still running, so no thread runs on in code about to be unmapped.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/posix/process_internal.h"

namespace os::detail {

namespace {

// Set once the table is destroyed (at exit or unload): a handle that outlives it no longer
// reaches it. Trivially destructible, so it stays readable until the very end.
std::atomic<bool> tableClosed{false};

class ChildTable {
 public:
  ChildTable() = default;
  ChildTable(const ChildTable&) = delete;
  ChildTable& operator=(const ChildTable&) = delete;

  ~ChildTable() {
    tableClosed.store(true);
    Reaper reaper;
    {
      std::lock_guard<std::mutex> guard(lock_);
      closing_ = true;
      wakeLocked();
      reaper = std::move(reaper_);
      state_ = ReaperState::none;
    }
    reaper.end();
    // A child that ended meanwhile is reaped now; one still running is left to the host
    // process, which has no one left here to reap it.
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [pid, child] : children_) child->refresh();
    children_.clear();
  }

  void add(const std::shared_ptr<Process::Impl>& child) {
    Reaper left;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (closing_) return;
      children_[child->pid] = child;
      left = takeLeftReaperLocked();
      if (state_ == ReaperState::none) startReaperLocked();
      wakeLocked();
      changed_.notify_all();
    }
    left.end();
  }

  std::shared_ptr<Process::Impl> find(pid_t pid) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = children_.find(pid);
    return it == children_.end() ? nullptr : it->second;
  }

  // A handle saw the child end (and reaped it). When it was the last one, the reaper is told to
  // leave and joined here, so the caller returns with no thread of ours left.
  void ended(const std::shared_ptr<Process::Impl>& child) {
    Reaper left;
    {
      std::unique_lock<std::mutex> guard(lock_);
      auto it = children_.find(child->pid);
      if (it != children_.end() && it->second == child) children_.erase(it);
      if (!children_.empty() || closing_) return;
      if (state_ == ReaperState::running) {
        wakeLocked();
        changed_.wait(guard, [this] { return state_ != ReaperState::running || !children_.empty(); });
      }
      left = takeLeftReaperLocked();
    }
    left.end();
  }

 private:
  // none: no thread; running: the thread watches the table; left: it has returned (or is
  // returning) and waits to be joined.
  enum class ReaperState { none, running, left };

  // The thread and its wake-up eventfd, which live and end together.
  struct Reaper {
    std::thread thread;
    int wakeFd = -1;

    Reaper() = default;
    Reaper(Reaper&& other) noexcept : thread(std::move(other.thread)), wakeFd(std::exchange(other.wakeFd, -1)) {}
    Reaper& operator=(Reaper&& other) noexcept {
      end();
      thread = std::move(other.thread);
      wakeFd = std::exchange(other.wakeFd, -1);
      return *this;
    }
    ~Reaper() { end(); }
    // Waits for the thread to return (it must have been told to), then closes the eventfd.
    void end() {
      if (thread.joinable()) thread.join();
      if (wakeFd >= 0) ::close(wakeFd);
      wakeFd = -1;
    }
  };

  void startReaperLocked() {
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) return;  // no thread now: waits still reap, and the next start tries again
    try {
      reaper_.thread = std::thread([this, wakeFd] { reap(wakeFd); });
    } catch (const std::system_error&) {
      ::close(wakeFd);
      return;
    }
    reaper_.wakeFd = wakeFd;
    state_ = ReaperState::running;
  }

  Reaper takeLeftReaperLocked() {
    if (state_ != ReaperState::left) return {};
    state_ = ReaperState::none;
    return std::move(reaper_);
  }

  void wakeLocked() {
    if (state_ != ReaperState::running) return;
    std::uint64_t one = 1;
    ssize_t written;
    do {
      written = ::write(reaper_.wakeFd, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
  }

  void reap(int wakeFd) {
    std::vector<std::shared_ptr<Process::Impl>> watched;
    std::vector<struct pollfd> fds;
    for (;;) {
      watched.clear();
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (closing_ || children_.empty()) {
          if (!closing_) state_ = ReaperState::left;
          changed_.notify_all();
          return;
        }
        for (const auto& [pid, child] : children_) watched.push_back(child);
      }
      fds.assign(1, pollfd{wakeFd, POLLIN, 0});
      for (const auto& child : watched) fds.push_back(pollfd{child->pidfd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t ignored = ::read(wakeFd, &count, sizeof count);
      }
      for (std::size_t i = 0; i < watched.size(); ++i) {
        if (fds[i + 1].revents == 0 || !watched[i]->refresh()) continue;
        std::lock_guard<std::mutex> guard(lock_);
        auto it = children_.find(watched[i]->pid);
        if (it != children_.end() && it->second == watched[i]) children_.erase(it);
      }
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::unordered_map<pid_t, std::shared_ptr<Process::Impl>> children_;
  Reaper reaper_;
  ReaperState state_ = ReaperState::none;
  bool closing_ = false;
};

ChildTable* childTable() {
  if (tableClosed.load()) return nullptr;
  static ChildTable table;
  return &table;
}

}  // namespace

void registerChild(const std::shared_ptr<Process::Impl>& child) {
  if (ChildTable* table = childTable()) table->add(child);
}

std::shared_ptr<Process::Impl> findChild(pid_t pid) {
  ChildTable* table = childTable();
  return table ? table->find(pid) : nullptr;
}

void childEnded(const std::shared_ptr<Process::Impl>& child) {
  if (!child->child) return;
  if (ChildTable* table = childTable()) table->ended(child);
}

}  // namespace os::detail
