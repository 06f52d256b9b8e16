// Which package-request values count as a request for an update.
#include <gtest/gtest.h>

#include "service/conditions/condition_check.h"
#include "tests/support/machine_root.h"
#include "tests/unit/service_conditions/condition_lines.h"

namespace {

using namespace skerry::test;

// Each value runs in its own machine root and trace capture, so neither registry state nor trace
// lines carry over from one case to the next.
TEST(ConsiderUpdateRegistry, AcceptsOneTwoThreeAndSix) {
  struct Case {
    DWORD value;
    DWORD accepted;
  };
  // Only 1, 2, 3 and 6 are accepted. 0x101 has a low byte of 1 and is still refused, so the whole
  // value is compared and not just its low byte.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {5, 0},
                        {6, 1}, {7, 0}, {8, 0}, {0x101, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TempMachineRoot root;
    TraceCapture capture;
    EXPECT_EQ(ConditionCheck::ConsiderUpdateRegistry(c.value), c.accepted);
    // The trace prints the value cast to int, so 0xFFFFFFFF is expected to appear as "-1".
    const std::vector<std::string> expected = {
        "ConditionCheck::ConsiderUpdateRegistry :  Get registry: " + std::to_string(static_cast<int>(c.value)) + "\n",
        "ConditionCheck::ConsiderUpdateRegistry :  return: " + std::to_string(c.accepted) + "\n"};
    EXPECT_EQ(linesStartingWith(capture, "ConditionCheck::"), expected);
  }
}

}  // namespace
