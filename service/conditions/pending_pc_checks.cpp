// The PC-specific and eSIM checks the image-matching round calls, until they are built: each
// runs the fake a test put in its seam, else traces that it was called and gives the answer
// that changes nothing.
#include "service/conditions/condition_check.h"
#include "service/seams/seams.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

// Unfaked, false, so callers go on as if the SKU ID were not in the PCIe-only list.
bool ConditionCheck::CheckSKUIDIsInPCIeOnlyList() {
  if (auto fake = seams::CheckSKUIDIsInPCIeOnlyList.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::CheckSKUIDIsInPCIeOnlyList : called\n");
  return false;
}

DWORD ConditionCheck::CheckQueryPCIEOnlyEnable(int* pcieOnly) {
  // The out value is zeroed before the fake runs, so an unfaked call, or a fake that leaves it
  // alone, reports 0; a null pointer is skipped here and passed on to the fake as it is.
  if (pcieOnly != nullptr) *pcieOnly = 0;
  if (auto fake = seams::CheckQueryPCIEOnlyEnable.fake()) return (*fake)(pcieOnly);
  WriteTraceLine("ConditionCheck::CheckQueryPCIEOnlyEnable : called\n");
  return 0;
}

bool ConditionCheck::OlimEsimFeatureCheck() {
  if (auto fake = seams::OlimEsimFeatureCheck.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::OlimEsimFeatureCheck : called\n");
  return false;
}

// A SkerrySvcWork member, not a ConditionCheck one; the fake gets the esimDisableCheck callback,
// while the unfaked path never calls it and answers false.
bool SkerrySvcWork::checkEsimRestriction(EsimDisableCheckFn esimDisableCheck) {
  if (auto fake = seams::checkEsimRestriction.fake()) return (*fake)(esimDisableCheck);
  WriteTraceLine("SkerrySvcWork::checkEsimRestriction : called\n");
  return false;
}

// The IMEI goes to the fake unchanged; unfaked, it is not read at all.
bool ConditionCheck::CheckDeleteProfileisNeed(const char* imei) {
  if (auto fake = seams::CheckDeleteProfileisNeed.fake()) return (*fake)(imei);
  WriteTraceLine("ConditionCheck::CheckDeleteProfileisNeed : called\n");
  return false;
}

bool ConditionCheck::DoDeleteProfile() {
  if (auto fake = seams::DoDeleteProfile.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::DoDeleteProfile : called\n");
  return false;
}

void ConditionCheck::CustomizationSetting() {
  if (auto fake = seams::CustomizationSetting.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::CustomizationSetting : called\n");
}

void ConditionCheck::AddRegistryUICCThread() {
  if (auto fake = seams::AddRegistryUICCThread.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::AddRegistryUICCThread : called\n");
}

// BatteryLevelCheck passes 1 for a battery level below 100 and 2 to 4 for the power codes 101 to
// 103; unfaked, the notice type is dropped and not traced.
void ConditionCheck::RestModemUIShowCaller(int noticeType) {
  if (auto fake = seams::RestModemUIShowCaller.fake()) return (*fake)(noticeType);
  WriteTraceLine("ConditionCheck::RestModemUIShowCaller : called\n");
}
