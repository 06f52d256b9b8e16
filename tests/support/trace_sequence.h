#pragma once
// Trace-line assertions that tolerate other lines in between: the documented lines must appear
// in the given order (an ordered subsequence), whatever else the threads traced around them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/trace_capture.h"

namespace skerry::test {

// The first expected line that is not found in order after the ones before it; empty when all
// are found.
inline std::string missingFromSequence(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const std::string& line : expected) {
    while (at < lines.size() && lines[at] != line) ++at;
    if (at == lines.size()) return line;
    ++at;
  }
  return {};
}

// Waits for the last expected line, then checks the order.
inline void expectTraceSequence(const TraceCapture& capture, const std::vector<std::string>& expected) {
  if (!expected.empty()) {
    EXPECT_TRUE(capture.waitFor(expected.back())) << expected.back();
  }
  const std::vector<std::string> lines = capture.lines();
  const std::string missing = missingFromSequence(lines, expected);
  if (missing.empty()) return;
  std::string all;
  for (const std::string& line : lines) all += line;
  ADD_FAILURE() << "not in order: " << missing << "trace:\n" << all;
}

inline bool containsLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& seen : lines)
    if (seen == line) return true;
  return false;
}

}  // namespace skerry::test
