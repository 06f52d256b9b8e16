#pragma once
// Pieces shared by the machine's facts (sessions, devices, power, ...): GUIDs as the Windows
// interfaces name device classes and power settings, and the handle of a change registration.
//
// On the host every fact is a file under <machine root>/machine/, replaced whole (write a
// temporary file, rename it into place) under a lock, so readers never see a part of one, and
// a registration watches the folder with inotify. docs/machine-facts.md describes the files.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/win32_types.h"

namespace os {

// A GUID laid out like the Windows structure.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  bool isNull() const { return *this == Guid{}; }
  friend bool operator==(const Guid&, const Guid&) = default;
};

// "{0FBC87D3-225C-4DB1-B3B8-73C476638875}": braces, upper-case digits (as StringFromGUID2).
std::string guidToString(const Guid& guid);
std::wstring guidToWideString(const Guid& guid);
// Reads the 36-character form, with or without braces, in either case.
bool parseGuid(const std::string& text, Guid& out);
bool parseGuid(const std::wstring& text, Guid& out);

// A registration for change notifications (the host's HCMNOTIFICATION / HPOWERNOTIFY).
// Callbacks run on a thread of the os layer, one at a time per registration. Closing it (or
// destroying the handle) ends the registration: no callback starts afterwards, and close()
// waits for a callback that is running on another thread. A callback may close its own
// registration; then close() does not wait (it would wait for itself).
class Notification {
 public:
  struct Impl;

  Notification() = default;
  explicit Notification(std::shared_ptr<Impl> impl);
  Notification(Notification&&) noexcept;
  Notification& operator=(Notification&&) noexcept;
  ~Notification();
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  bool active() const { return impl_ != nullptr; }
  void close();

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace os
