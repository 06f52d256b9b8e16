#pragma once
// Sleeps, time-outs and clocks. Every one of them is multiplied by $SKERRY_TIME_SCALE
// (default 1) so that documented waits of minutes run in seconds under test; the code keeps
// the documented constants.
#include <cstdint>

#include "common/win32_types.h"

namespace os {

// The factor read from $SKERRY_TIME_SCALE (a positive decimal number); 1 when unset or bad.
double timeScale();

// Overrides the factor for this process only (tests); <= 0 restores the environment's.
void setTimeScale(double scale);

// Real milliseconds for a documented time-out; INFINITE stays INFINITE.
std::uint64_t scaledMilliseconds(DWORD documentedMs);

// Sleeps the documented number of milliseconds, scaled.
void sleepMs(DWORD documentedMs);

// Monotonic clock in documented milliseconds (real elapsed time divided by the scale), so
// elapsed-time comparisons with documented constants hold under any scale.
std::uint64_t tickCountMs();

// Wall-clock local time, as GetLocalTime gives it.
struct LocalTime {
  int year, month, day, hour, minute, second, milliseconds, dayOfWeek;
};
LocalTime localTime();

// Seconds since 1970 (UTC), unscaled.
std::int64_t unixTimeSeconds();

}  // namespace os
