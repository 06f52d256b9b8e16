/*
 * Reads the real-time clock and splits it into local calendar fields plus milliseconds.
 */
#include "os/clock.h"

#include <sys/time.h>
#include <time.h>

namespace os {

LocalTime localTime() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts {};
  ::localtime_r(&now.tv_sec, &parts);
  // struct tm counts years from 1900 and months from zero, so both are shifted here.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                   parts.tm_min,         parts.tm_sec,     static_cast<int>(now.tv_nsec / 1000000),
                   parts.tm_wday};
}

}  // namespace os
