#pragma once
// Collects what notification callbacks deliver on the os layer's threads, for the test
// thread to wait on with a bound (a fail-safe, never a timing assertion).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace skerry::test {

inline constexpr std::chrono::seconds kDeliveryBound{10};

template <typename Item>
class Recorder {
 public:
  void add(Item item) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      items_.push_back(std::move(item));
    }
    arrived_.notify_all();
  }

  // True once at least `count` items arrived.
  bool waitFor(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, kDeliveryBound, [&] { return items_.size() >= count; });
  }

  std::vector<Item> items() const {
    std::lock_guard<std::mutex> guard(lock_);
    return items_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Item> items_;
};

}  // namespace skerry::test
