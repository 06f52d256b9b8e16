#pragma once
// What the power tests share: a machine power state built by code, and counting trace lines.
#include <algorithm>
#include <string>

#include "common/win32_types.h"
#include "os/power.h"
#include "service/worker/tracing.h"
#include "tests/support/trace_capture.h"

namespace skerry::test {

inline os::SystemPowerStatus powerStatus(BYTE acLine, BYTE batteryFlag, BYTE percent) {
  os::SystemPowerStatus status;
  status.ACLineStatus = acLine;
  status.BatteryFlag = batteryFlag;
  status.BatteryLifePercent = percent;
  return status;
}

// Waits until every line traced so far has reached the capture.
inline bool settleTrace(const TraceCapture& capture) {
  static int marker = 0;
  const std::string line = "PowerTest : settled " + std::to_string(++marker) + "\n";
  WriteTraceLine("%s", line.c_str());
  return capture.waitFor(line);
}

inline long countLines(const TraceCapture& capture, const std::string& line) {
  const auto lines = capture.lines();
  return static_cast<long>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace skerry::test
