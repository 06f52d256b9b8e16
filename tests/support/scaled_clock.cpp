/*
 * Sets SKERRY_TIME_SCALE to the given scale while the object lives, remembering the earlier value
 * and whether it existed so the destructor can put it back.
 */
#include "tests/support/scaled_clock.h"

#include <cstdio>

#include "os/machine.h"

namespace skerry::test {

ScaledClock::ScaledClock(double scale) : scale_(scale) {
  hadPrevious_ = os::hasEnvironmentVariable("SKERRY_TIME_SCALE");
  previous_ = os::environmentVariable("SKERRY_TIME_SCALE");
  char text[32];
  // %g writes the default scale as "0.01".
  std::snprintf(text, sizeof text, "%g", scale);
  os::setEnvironmentVariable("SKERRY_TIME_SCALE", text);
}

ScaledClock::~ScaledClock() {
  os::setEnvironmentVariable("SKERRY_TIME_SCALE", hadPrevious_ ? previous_.c_str() : nullptr);
}

}  // namespace skerry::test
