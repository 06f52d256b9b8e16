// HPUE correction. Until the band-setting comparison lands these only record that they were
// asked for, so the moments they are asked at can be checked.
#include "service/conditions/condition_check.h"
#include "service/seams/seams.h"
#include "service/worker/tracing.h"

int ConditionCheck::QueryHPUECorrection() {
  if (auto fake = seams::QueryHPUECorrection.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::QueryHPUECorrection : called\n");
  return 0;  // nothing to correct until the comparison exists
}

void ConditionCheck::CheckHPUECorrectionRadio() {
  if (auto fake = seams::CheckHPUECorrectionRadio.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::CheckHPUECorrectionRadio : called\n");
}

int ConditionCheck::PerformHPUECorrection() {
  if (auto fake = seams::PerformHPUECorrection.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::PerformHPUECorrection : called\n");
  return 0;
}
