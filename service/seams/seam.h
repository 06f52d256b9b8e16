#pragma once
// A seam: one function of a subsystem that a test may replace with a fake of its own. The
// function asks its seam first and runs its own body only when no fake is in place, so tests
// of a caller can fix what the callee answers without the callee's hardware or modem state.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

template <typename Signature>
class Seam;

template <typename R, typename... Args>
class Seam<R(Args...)> {
 public:
  using Fake = std::function<R(Args...)>;

  // The fake in place, or null. The caller keeps the fake alive while it runs it, so a test
  // may remove it meanwhile.
  std::shared_ptr<const Fake> fake() const {
    std::lock_guard<std::mutex> hold(lock_);
    return fake_;
  }
  void set(Fake fake) {
    std::shared_ptr<const Fake> next = fake ? std::make_shared<const Fake>(std::move(fake)) : nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    fake_ = std::move(next);
  }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const Fake> fake_;
};

// Puts a fake in place for the life of the object.
template <typename Signature>
class ScopedFake {
 public:
  ScopedFake(Seam<Signature>& seam, typename Seam<Signature>::Fake fake) : seam_(seam) {
    seam_.set(std::move(fake));
  }
  ~ScopedFake() { seam_.set(nullptr); }
  ScopedFake(const ScopedFake&) = delete;
  ScopedFake& operator=(const ScopedFake&) = delete;

 private:
  Seam<Signature>& seam_;
};
