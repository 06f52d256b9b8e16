// The radio-setting checks the image-matching round calls, until they are built: each runs
// the fake a test put in its seam, else traces that it was called and gives the answer of a
// modem that could not be asked.
#include "service/conditions/condition_check.h"
#include "service/seams/seams.h"
#include "service/worker/tracing.h"

bool ConditionCheck::IsQzPc() {
  if (auto fake = seams::IsQzPc.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::IsQzPc : called\n");
  return false;
}

// Unfaked, the version buffer is neither written nor read and 0 comes back, so a caller must not
// take text from it after this path.
int ConditionCheck::GetWwanModemVer(char* version) {
  if (auto fake = seams::GetWwanModemVer.fake()) return (*fake)(version);
  WriteTraceLine("ConditionCheck::GetWwanModemVer : called\n");
  return 0;
}

// Unfaked answers are fixed numbers rather than modem readings: 2 here, 4 and 2 for the two TA SAR
// queries below, and 2 for the DB offset.
int ConditionCheck::QueryBodySarStatus() {
  if (auto fake = seams::QueryBodySarStatus.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::QueryBodySarStatus : called\n");
  return 2;
}

int ConditionCheck::QueryTaSarStatusIsedSupport() {
  if (auto fake = seams::QueryTaSarStatusIsedSupport.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::QueryTaSarStatusIsedSupport : called\n");
  return 4;
}

int ConditionCheck::QueryTaSarStatusIsedNotSupport() {
  if (auto fake = seams::QueryTaSarStatusIsedNotSupport.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::QueryTaSarStatusIsedNotSupport : called\n");
  return 2;
}

int ConditionCheck::QueryDBOffsetStatus() {
  if (auto fake = seams::QueryDBOffsetStatus.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::QueryDBOffsetStatus : called\n");
  return 2;
}

// Unfaked, all three inputs are ignored and 0 is returned; the fake receives them unchanged.
int ConditionCheck::SarTypeCondition(int bodySar, int tasSar, bool newFw) {
  if (auto fake = seams::SarTypeCondition.fake()) return (*fake)(bodySar, tasSar, newFw);
  WriteTraceLine("ConditionCheck::SarTypeCondition : called\n");
  return 0;
}

bool ConditionCheck::IsSarParameterSupportIsedSwitch() {
  if (auto fake = seams::IsSarParameterSupportIsedSwitch.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::IsSarParameterSupportIsedSwitch : called\n");
  return false;
}

// Unlike CheckQueryPCIEOnlyEnable, the SarMode and DBOffSet outputs are not zeroed first: unfaked,
// they keep whatever the caller put there, and false is returned.
bool ConditionCheck::ConditionSarCheckResponse(int* SarMode, int* DBOffSet,
                                               int modemSupportIsedResult) {
  if (auto fake = seams::ConditionSarCheckResponse.fake())
    return (*fake)(SarMode, DBOffSet, modemSupportIsedResult);
  WriteTraceLine("ConditionCheck::ConditionSarCheckResponse : called\n");
  return false;
}

int ConditionCheck::IsRATCorrectionAllowed() {
  if (auto fake = seams::IsRATCorrectionAllowed.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::IsRATCorrectionAllowed : called\n");
  return 0;
}

// The only int check in this file whose unfaked answer is 1, whatever subsysId holds.
int ConditionCheck::CheckIs4GModule(const char* subsysId) {
  if (auto fake = seams::CheckIs4GModule.fake()) return (*fake)(subsysId);
  WriteTraceLine("ConditionCheck::CheckIs4GModule : called\n");
  return 1;
}

// The main thread calls this only on its boot round, just before the start-up decisions.
void ConditionCheck::WWANFlexThread() {
  if (auto fake = seams::WWANFlexThread.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::WWANFlexThread : called\n");
}
