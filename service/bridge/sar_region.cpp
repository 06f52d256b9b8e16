// The SAR region decision: once per registered MCC the library says which SAR type and 3 dB
// offset the region needs, and the modem is set accordingly.
#include "service/bridge/round_steps.h"
#include "service/conditions/condition_check.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

// Besides "applied", a decision can find nothing to do (unknown ISED support, the library
// keeps the modem's values) or fail (a SAR query or command failed). Only a failure leaves the
// MCC unremembered, so the next round decides again.
enum class SarOutcome { Failed, NothingToDo, Applied };

// Traces which query failed and returns Failed, which keeps decideSarRegion from remembering the
// MCC.
SarOutcome queryError(const char* status) {
  WriteTraceLine("SkerrySvcWork::SarConditionProposal : --: %s SAR_STATUS_ERROR. Return FALSE.\n", status);
  return SarOutcome::Failed;
}

// The order is: the ISED check, the body status, the TA status chosen by ISED support (0
// supported, 1 not), the 3 dB offset, the feature flag, the library, then applying. An ISED value
// other than 0, 1 or 2 skips the TA query and leaves sarType 0.
SarOutcome sarRegionDecision(SarSwitchCheckFn sarSwitchCheck, const char* regMcc, bool bIsQzPc,
                             int modemSupportIsedResult) {
  WriteTraceLine("SkerrySvcWork::SarConditionProposal : ++, Regmcc: %s, bIsQzPC: %d, modemSupportIsedResult: %d\n",
                 regMcc ? regMcc : "", bIsQzPc ? 1 : 0, modemSupportIsedResult);
  if (modemSupportIsedResult == 2) {
    WriteTraceLine(
        "SkerrySvcWork::SarConditionProposal : --: modemSupportIsedResult is UNKNOW_SUPPORT_ISED. Abort set SAR command. Return FALSE.\n");
    return SarOutcome::NothingToDo;
  }
  const int body = ConditionCheck::QueryBodySarStatus();
  if (body == 2) return queryError("BodySarStatus");

  int sarType = 0;
  if (modemSupportIsedResult == 0) {
    const int ta = ConditionCheck::QueryTaSarStatusIsedSupport();
    // A TA query error is traced as the body status error is.
    if (ta == 4) return queryError("BodySarStatus");
    sarType = ConditionCheck::SarTypeCondition(body, ta, true);
  } else if (modemSupportIsedResult == 1) {
    const int ta = ConditionCheck::QueryTaSarStatusIsedNotSupport();
    if (ta == 2) return queryError("BodySarStatus");
    sarType = ConditionCheck::SarTypeCondition(body, ta, false);
  }
  WriteTraceLine("SkerrySvcWork::SarConditionProposal : Set SarType -> %d\n", sarType);

  const int db = ConditionCheck::QueryDBOffsetStatus();
  if (db == 2) return queryError("DB3OffsetSarStatus");
  // Maps status 0 to offset 1, status 1 to offset 2, and any other non-error status to 0.
  int dbOffset = db == 0 ? 1 : (db == 1 ? 2 : 0);
  WriteTraceLine("SkerrySvcWork::SarConditionProposal : Set DBOffSet -> %d\n", dbOffset);

  int featureFlag = 0;
  // Only a Qz PC whose modem supports ISED, with sarType 0 or 2 to 5, can get flag 2, and only
  // when the SAR parameter supports the ISED switch.
  if (bIsQzPc && modemSupportIsedResult == 0 && (sarType == 0 || (sarType >= 2 && sarType <= 5)))
    featureFlag = ConditionCheck::IsSarParameterSupportIsedSwitch() ? 2 : 0;

  WriteTraceLine(
      "SkerrySvcWork::SarConditionProposal : Query SarSwitchCheck Regmcc: %s, SarType: %d, DBOffSet: %d, iModemFeatureFlag: %d\n",
      regMcc ? regMcc : "", sarType, dbOffset, featureFlag);
  // A missing export or any answer other than 1 counts as NothingToDo, so the MCC is remembered.
  // The sarType and dbOffset left after the call are what gets applied.
  if (sarSwitchCheck == nullptr || sarSwitchCheck(regMcc, &sarType, &dbOffset, &featureFlag) != 1) {
    WriteTraceLine("SkerrySvcWork::SarConditionProposal : --: Return FALSE.\n");
    return SarOutcome::NothingToDo;
  }
  // Failed here means neither the type nor the offset could be set, so the next round with this
  // MCC tries again.
  return ConditionCheck::ConditionSarCheckResponse(&sarType, &dbOffset, modemSupportIsedResult) ? SarOutcome::Applied
                                                                                               : SarOutcome::Failed;
}

}  // namespace

bool SkerrySvcWork::SarConditionProposal(SarSwitchCheckFn sarSwitchCheck, const char* regMcc, bool bIsQzPc,
                                         int modemSupportIsedResult) {
  // NothingToDo and Failed both become false here, and m_szPreRegMcc is left untouched.
  return sarRegionDecision(sarSwitchCheck, regMcc, bIsQzPc, modemSupportIsedResult) == SarOutcome::Applied;
}

namespace bridge {

void decideSarRegion(SarSwitchCheckFn sarSwitchCheck, const FwUpdateInfo& info, const ModemFacts& facts) {
  const std::string regMcc = fieldText(info.Regmcc);
  if (regMcc.empty()) {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : Regmcc is empty, no need to query SAR status.\n");
    return;
  }
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  const std::string previous = worker->m_szPreRegMcc.get();
  WriteTraceLine("SkerrySvcWork::queryOEMdll : Regmcc: %s, PreRegMcc: %s.\n", regMcc.c_str(), previous.c_str());
  if (regMcc == previous) {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : Regmcc is same as PreRegMcc, no need to query SAR status..\n");
    return;
  }
  const SarOutcome outcome = sarRegionDecision(sarSwitchCheck, regMcc.c_str(), facts.isQzPc, facts.isedSupport);
  // NothingToDo is remembered too, so an MCC is only asked again after it changes. Only Applied
  // clears m_bRegMccCheckPending. Example: Failed on MCC A keeps the previous value, so the next
  // round with A decides again.
  if (outcome != SarOutcome::Failed) worker->m_szPreRegMcc.set(regMcc);
  if (outcome == SarOutcome::Applied) {
    worker->m_bRegMccCheckPending.store(false);
  } else {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : SarConditionProposal return FALSE.\n");
  }
}

}  // namespace bridge
