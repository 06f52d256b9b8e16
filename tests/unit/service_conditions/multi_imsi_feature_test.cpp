// The multi-IMSI switch: only the exact text "1" turns the handling off.
#include <gtest/gtest.h>

#include "service/conditions/condition_check.h"
#include "service/registry/registry_keys.h"
#include "tests/support/machine_root.h"
#include "tests/unit/service_conditions/condition_lines.h"
#include "tests/unit/service_registry/registry_fixture.h"

namespace {

using namespace skerry::test;

// The method name appears twice because the trace text itself repeats it after the function tag.
const std::string kPrefix = "ConditionCheck::CheckMutliIMSIFeatureEnable : ConditionCheck::CheckMutliIMSIFeatureEnable";

// Each case gets a fresh machine root, and only the stored string "1" turns the feature off. The
// trace always opens with "++" and echoes the value only when one is stored. The closing "--"
// appears only when the result is enabled, so the disabling path returns before that line.
TEST(CheckMutliIMSIFeatureEnable, OnlyExactlyOneSwitchesItOff) {
  struct Case {
    const char* label;
    bool present;
    const wchar_t* stored;
    bool enabled;
  };
  const Case cases[] = {{"missing", false, L"", true}, {"0", true, L"0", true},
                        {"1", true, L"1", false},      {"1 with a blank", true, L"1 ", true},
                        {"01", true, L"01", true},     {"empty", true, L"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    if (c.present) putString(regkey::kDriver, L"Multi_IMSI_Feature", c.stored);
    TraceCapture capture;
    EXPECT_EQ(ConditionCheck::CheckMutliIMSIFeatureEnable(), c.enabled);
    std::vector<std::string> expected = {kPrefix + "++\n"};
    if (c.present) expected.push_back(kPrefix + ":Multi_IMSI_Feature::" + text::wideToUtf8(c.stored) + " \n");
    if (c.enabled) expected.push_back(kPrefix + "--\n");
    EXPECT_EQ(linesStartingWith(capture, "ConditionCheck::"), expected);
  }
}

// A DWORD of 1, rather than the string "1", still leaves the feature on.
TEST(CheckMutliIMSIFeatureEnable, ANumberInsteadOfTextLeavesItOn) {
  TempMachineRoot root;
  putDword(regkey::kDriver, L"Multi_IMSI_Feature", 1);
  EXPECT_TRUE(ConditionCheck::CheckMutliIMSIFeatureEnable());
}

}  // namespace
