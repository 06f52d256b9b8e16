// The children this process started: one reaper thread waits on all of them at once (their
// pidfds and a wake-up eventfd in one poll) and reaps each as it ends.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "os/posix/process_internal.h"

namespace os::detail {

namespace {

class ChildTable {
 public:
  void add(const std::shared_ptr<Process::Impl>& child) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      children_[child->pid] = child;
      if (!reaperStarted_ && wakeFd_ >= 0) {
        try {
          std::thread([this] { reap(); }).detach();
          reaperStarted_ = true;
        } catch (const std::system_error&) {
          // No thread now: waits still reap, and the next start tries again.
        }
      }
    }
    wake();
  }

  std::shared_ptr<Process::Impl> find(pid_t pid) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = children_.find(pid);
    return it == children_.end() ? nullptr : it->second;
  }

 private:
  void wake() {
    if (wakeFd_ < 0) return;
    std::uint64_t one = 1;
    ssize_t written;
    do {
      written = ::write(wakeFd_, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
  }

  [[noreturn]] void reap() {
    std::vector<std::shared_ptr<Process::Impl>> watched;
    std::vector<struct pollfd> fds;
    for (;;) {
      watched.clear();
      {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [pid, child] : children_) watched.push_back(child);
      }
      fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
      for (const auto& child : watched) fds.push_back(pollfd{child->pidfd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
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
  std::unordered_map<pid_t, std::shared_ptr<Process::Impl>> children_;
  const int wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  bool reaperStarted_ = false;
};

// Never destroyed: the reaper thread uses it until the process ends.
ChildTable& childTable() {
  static ChildTable* table = new ChildTable;
  return *table;
}

}  // namespace

void registerChild(const std::shared_ptr<Process::Impl>& child) { childTable().add(child); }

std::shared_ptr<Process::Impl> findChild(pid_t pid) { return childTable().find(pid); }

}  // namespace os::detail
