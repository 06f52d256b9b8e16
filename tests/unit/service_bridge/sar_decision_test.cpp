// The SAR region decision with the SAR queries and the modem's response faked through their
// seams and a local stand-in of the library's SarSwitchCheck.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "service/seams/seams.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/trace_capture.h"

namespace skerry::test {
namespace {

// The arguments of one call to the fake: the mcc and the three in/out ints as they arrived, before
// the fake overwrites any of them.
struct SwitchCall {
  std::string mcc;
  int sarType;
  int dbOffset;
  int featureFlag;
};
// These are globals because fakeSarSwitchCheck is passed as a plain function pointer and cannot
// capture anything. SetUp resets both for each test.
std::vector<SwitchCall> g_switchCalls;
int g_switchAnswer = 0;

// The fake records its inputs first. When the answer is 1 it writes sarType 7 and dbOffset 1 back;
// the first test expects SarConditionProposal to forward exactly {7, 1} to the response seam. Any
// other answer leaves the outputs untouched.
int fakeSarSwitchCheck(const char* mcc, int* sarType, int* dbOffset, int* featureFlag) {
  g_switchCalls.push_back({mcc, *sarType, *dbOffset, *featureFlag});
  if (g_switchAnswer == 1) {
    *sarType = 7;
    *dbOffset = 1;
  }
  return g_switchAnswer;
}

// Each seam is swapped for a ScopedFake whose lambda reads a fixture member at call time. A test
// steers a query by changing that member before it calls SarConditionProposal.
class SarDecision : public testing::Test {
 protected:
  void SetUp() override {
    g_switchCalls.clear();
    g_switchAnswer = 1;
  }
  // The defaults reach the library: AppliesWhatTheLibraryAnswers runs on them unchanged.
  int body = 0, taSupport = 1, taNotSupport = 1, dbStatus = 1, sarTypeResult = 3;
  bool isedSwitch = true, responseOk = true;
  std::vector<std::vector<int>> responses;
  ScopedFake<int()> bodyFake{seams::QueryBodySarStatus, [this] { return body; }};
  ScopedFake<int()> taFake{seams::QueryTaSarStatusIsedSupport, [this] { return taSupport; }};
  ScopedFake<int()> taNotFake{seams::QueryTaSarStatusIsedNotSupport, [this] { return taNotSupport; }};
  ScopedFake<int()> dbFake{seams::QueryDBOffsetStatus, [this] { return dbStatus; }};
  ScopedFake<int(int, int, bool)> typeFake{seams::SarTypeCondition, [this](int, int, bool) { return sarTypeResult; }};
  ScopedFake<bool()> switchFake{seams::IsSarParameterSupportIsedSwitch, [this] { return isedSwitch; }};
  // The response fake records the sarType and dbOffset it receives and the ised value, then
  // returns responseOk.
  ScopedFake<bool(int*, int*, int)> responseFake{seams::ConditionSarCheckResponse, [this](int* t, int* d, int ised) {
                                                   responses.push_back({*t, *d, ised});
                                                   return responseOk;
                                                 }};
};

// With Qz true and ised 0, the library sees mcc "262", the SAR type 3 from SarTypeCondition,
// offset 2 and flag 2. Its answer of 7, 1 is forwarded with ised 0, and the call returns true.
TEST_F(SarDecision, AppliesWhatTheLibraryAnswers) {
  TraceCapture capture;
  EXPECT_TRUE(SkerrySvcWork::SarConditionProposal(fakeSarSwitchCheck, "262", true, 0));
  ASSERT_EQ(g_switchCalls.size(), 1u);
  EXPECT_EQ(g_switchCalls[0].mcc, "262");
  EXPECT_EQ(g_switchCalls[0].sarType, 3);
  EXPECT_EQ(g_switchCalls[0].dbOffset, 2);     // status 1 asks for offset 2
  EXPECT_EQ(g_switchCalls[0].featureFlag, 2);  // Qz PC, ISED firmware, SAR type 3, switchable table
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0], (std::vector<int>{7, 1, 0}));
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::SarConditionProposal : Query SarSwitchCheck Regmcc: 262, SarType: 3, DBOffSet: 2, iModemFeatureFlag: 2\n"));
}

// In these cases flag 2 comes only from a Qz PC, ised 0 and a switchable table with SAR type 0 or
// 5 (the first test adds type 3). Types 1 and 6, a table that cannot switch, a non-Qz PC and ised
// 1 each give 0.
TEST_F(SarDecision, FeatureFlagOnlyForQzPcsWithIsedFirmware) {
  struct Case {
    bool qz;
    int ised;
    int sarType;
    bool switchable;
    int flag;
  };
  const Case cases[] = {{true, 0, 0, true, 2},  {true, 0, 5, true, 2},  {true, 0, 1, true, 0},
                        {true, 0, 6, true, 0},  {true, 0, 2, false, 0}, {false, 0, 2, true, 0},
                        {true, 1, 2, true, 0}};
  for (const Case& c : cases) {
    g_switchCalls.clear();
    sarTypeResult = c.sarType;
    isedSwitch = c.switchable;
    SkerrySvcWork::SarConditionProposal(fakeSarSwitchCheck, "310", c.qz, c.ised);
    ASSERT_EQ(g_switchCalls.size(), 1u);
    EXPECT_EQ(g_switchCalls[0].featureFlag, c.flag) << c.qz << c.ised << c.sarType << c.switchable;
  }
}

// Five calls each trip one error and return false without asking the library. They are, in order:
// ised 2 (unknown support), body status 2, TA-support status 4 with ised 0, TA-not-support status
// 2 with ised 1, and DB status 2. body and taSupport are reset between steps so that each call
// fails on its own cause.
TEST_F(SarDecision, ErrorsAndUnknownSupportAskNothing) {
  TraceCapture capture;
  EXPECT_FALSE(SkerrySvcWork::SarConditionProposal(fakeSarSwitchCheck, "262", true, 2));
  body = 2;
  EXPECT_FALSE(SkerrySvcWork::SarConditionProposal(fakeSarSwitchCheck, "262", true, 0));
  body = 0;
  taSupport = 4;
  EXPECT_FALSE(SkerrySvcWork::SarConditionProposal(fakeSarSwitchCheck, "262", true, 0));
  taNotSupport = 2;
  EXPECT_FALSE(SkerrySvcWork::SarConditionProposal(fakeSarSwitchCheck, "262", true, 1));
  taSupport = 1;
  dbStatus = 2;
  EXPECT_FALSE(SkerrySvcWork::SarConditionProposal(fakeSarSwitchCheck, "262", true, 0));
  EXPECT_TRUE(g_switchCalls.empty());
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::SarConditionProposal : --: modemSupportIsedResult is UNKNOW_SUPPORT_ISED. Abort set SAR command. Return FALSE.\n"));
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::SarConditionProposal : --: BodySarStatus SAR_STATUS_ERROR. Return FALSE.\n"));
  EXPECT_TRUE(
      capture.waitFor("SkerrySvcWork::SarConditionProposal : --: DB3OffsetSarStatus SAR_STATUS_ERROR. Return FALSE.\n"));
  // The body error and both TA errors share one line.
  const std::vector<std::string> lines = capture.lines();
  // waitFor only shows that a line arrived; counting copies of the line tells the three calls that
  // print it apart from one.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "SkerrySvcWork::SarConditionProposal : --: BodySarStatus SAR_STATUS_ERROR. Return FALSE.\n"),
            3);
}

// When the library answers 0, the outputs are left as they were. The response seam is not called,
// and the proposal returns false with the bare closing line.
TEST_F(SarDecision, LibraryKeepingTheValuesIsNoChange) {
  g_switchAnswer = 0;
  TraceCapture capture;
  EXPECT_FALSE(SkerrySvcWork::SarConditionProposal(fakeSarSwitchCheck, "262", false, 1));
  EXPECT_TRUE(responses.empty());
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::SarConditionProposal : --: Return FALSE.\n"));
}

}  // namespace
}  // namespace skerry::test
