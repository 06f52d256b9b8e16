/*
 * Reads the local wall-clock time from Windows and copies each field into the portable LocalTime.
 */
#include "os/clock.h"

#include "os/win32/win32_support.h"

namespace os {

LocalTime localTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return LocalTime{now.wYear, now.wMonth,  now.wDay,          now.wHour,
                   now.wMinute, now.wSecond, now.wMilliseconds, now.wDayOfWeek};
}

}  // namespace os
