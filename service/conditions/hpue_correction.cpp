// HPUE correction. Until the band-setting comparison lands these only record that the event
// sink asked for them, so the moments it asks at can be checked.
#include "service/conditions/condition_check.h"
#include "service/worker/tracing.h"

int ConditionCheck::QueryHPUECorrection() {
  WriteTraceLine("ConditionCheck::QueryHPUECorrection : called\n");
  return 0;  // nothing to correct until the comparison exists
}

void ConditionCheck::CheckHPUECorrectionRadio() {
  WriteTraceLine("ConditionCheck::CheckHPUECorrectionRadio : called\n");
}
