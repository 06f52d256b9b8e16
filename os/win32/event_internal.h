#pragma once
// The kernel event behind an os::Event, for the Windows calls that signal one themselves
// (registry change notifications, overlapped I/O).
#include "os/event.h"
#include "os/win32/win32_support.h"

namespace os::detail {

struct EventNative {
  // Null for an empty Event.
  static HANDLE handle(const Event& event);
};

}  // namespace os::detail
