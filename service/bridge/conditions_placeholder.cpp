// Stand-ins for two condition checks the round asks, until their own files land: the
// documented registry rules without their trace lines.
#include "service/conditions/condition_check.h"
#include "service/registry/registry.h"

DWORD ConditionCheck::IsLaunchUserOOBEComplete() {
  if (Registry::QueryRegistryIsLaunchUserEnable() != 1) return 1;
  return Registry::QueryRegistryLaunchUserOOBE() == 1 ? 0 : 1;
}

bool ConditionCheck::CheckMutliIMSIFeatureEnable() {
  std::wstring text;
  return Registry::queryMulti_IMSI_Feature(text) != ERROR_SUCCESS || text != L"1";
}
