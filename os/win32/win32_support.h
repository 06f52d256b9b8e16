#pragma once
// The one place that includes the Windows SDK. Every translation unit of the Windows backend
// gets <windows.h> and the few other SDK headers it needs from here, so the macros that shape
// them (lean headers, no min/max, the oldest Windows we run on) are the same everywhere.
//
// With the SDK in view, the Win32 numbers our own headers declare (common/win32_number.h) are
// checked against the SDK's instead of being defined a second time.
#define SKERRY_WIN32_SDK_IN_VIEW 1

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // Windows 10
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>
// After <windows.h>, which they assume.
#include <cfgmgr32.h>
#include <evntprov.h>
#include <evntrace.h>
#include <olectl.h>
#include <winsvc.h>

#include "common/win32_types.h"
