#pragma once
// Runs a test with time scaled down: documented waits of seconds take milliseconds.
// Sets SKERRY_TIME_SCALE for this process and its children; restores it when done.
#include <string>

namespace skerry::test {

class ScaledClock {
 public:
  explicit ScaledClock(double scale = 0.01);
  ~ScaledClock();
  ScaledClock(const ScaledClock&) = delete;
  ScaledClock& operator=(const ScaledClock&) = delete;

  double scale() const { return scale_; }

 private:
  double scale_;
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace skerry::test
