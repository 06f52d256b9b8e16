#pragma once
// The trace lines of one ConditionCheck operation, out of everything a capture received.
#include <string>
#include <vector>

#include "tests/support/trace_capture.h"

namespace skerry::test {

inline std::vector<std::string> linesStartingWith(const TraceCapture& capture, const std::string& prefix) {
  std::vector<std::string> picked;
  for (const std::string& line : capture.lines())
    if (line.rfind(prefix, 0) == 0) picked.push_back(line);
  return picked;
}

}  // namespace skerry::test
