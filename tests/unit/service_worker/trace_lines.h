#pragma once
// Exact trace-line assertions over a TraceCapture: waits until the last expected line arrived
// (the session delivers lines on its own thread), then compares the whole list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/trace_capture.h"

namespace skerry::test {

inline void expectTraceLines(const TraceCapture& capture, const std::vector<std::string>& expected) {
  if (!expected.empty()) {
    EXPECT_TRUE(capture.waitFor(expected.back())) << expected.back();
  }
  EXPECT_EQ(capture.lines(), expected);
}

}  // namespace skerry::test
