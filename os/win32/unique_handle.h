#pragma once
// One owner for every kind of Win32 handle, from the call that returns it: the traits say
// which value means "none" and which call closes it. Moving hands the handle on; assigning
// over an owner closes what it held first.
#include <utility>

#include "os/win32/win32_support.h"

namespace os::detail {

template <typename Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() = default;
  explicit ScopedHandle(Handle handle) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~ScopedHandle() { reset(); }

  explicit operator bool() const { return Traits::isValid(handle_); }
  Handle get() const { return handle_; }
  Handle release() { return std::exchange(handle_, Traits::none()); }
  void reset(Handle handle = Traits::none()) {
    if (Traits::isValid(handle_)) Traits::close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Traits::none();
};

// Kernel objects: some calls answer NULL, others INVALID_HANDLE_VALUE; neither is closed.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle none() { return nullptr; }
  static bool isValid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void close(Handle handle) { CloseHandle(handle); }
};

struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle none() { return INVALID_HANDLE_VALUE; }
  static bool isValid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void close(Handle handle) { FindClose(handle); }
};

struct RegistryKeyTraits {
  using Handle = HKEY;
  static Handle none() { return nullptr; }
  // The predefined roots (HKEY_LOCAL_MACHINE, ...) are never owned.
  static bool isValid(Handle key) {
    return key != nullptr && (reinterpret_cast<ULONG_PTR>(key) & 0x80000000u) == 0;
  }
  static void close(Handle key) { RegCloseKey(key); }
};

struct ServiceHandleTraits {
  using Handle = SC_HANDLE;
  static Handle none() { return nullptr; }
  static bool isValid(Handle handle) { return handle != nullptr; }
  static void close(Handle handle) { CloseServiceHandle(handle); }
};

struct ModuleTraits {
  using Handle = HMODULE;
  static Handle none() { return nullptr; }
  static bool isValid(Handle module) { return module != nullptr; }
  static void close(Handle module) { FreeLibrary(module); }
};

using UniqueHandle = ScopedHandle<KernelHandleTraits>;
using UniqueFindHandle = ScopedHandle<FindHandleTraits>;
using UniqueRegistryKey = ScopedHandle<RegistryKeyTraits>;
using UniqueServiceHandle = ScopedHandle<ServiceHandleTraits>;
using UniqueModule = ScopedHandle<ModuleTraits>;

}  // namespace os::detail
