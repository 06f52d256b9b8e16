/*
 * Reports the calling thread's Win32 identifier.
 */
#include "os/thread.h"

#include "os/win32/win32_support.h"

namespace os {

unsigned long currentThreadId() { return GetCurrentThreadId(); }

}  // namespace os
