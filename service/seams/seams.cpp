/*
 * Defines one seam object for each function listed in seams.h. Each starts with no fake in place,
 * so every function runs its own body until a test sets a fake on its seam.
 */
#include "service/seams/seams.h"

namespace seams {

Seam<DWORD()> HandleModemFlash;
Seam<DWORD()> checkBatteryLevel;
Seam<bool()> TriggerPLDR;
Seam<bool()> TriggerFLDR;

Seam<bool()> IsQzPc;
Seam<int(char*)> GetWwanModemVer;
Seam<int()> QueryBodySarStatus;
Seam<int()> QueryTaSarStatusIsedSupport;
Seam<int()> QueryTaSarStatusIsedNotSupport;
Seam<int()> QueryDBOffsetStatus;
Seam<int(int, int, bool)> SarTypeCondition;
Seam<bool()> IsSarParameterSupportIsedSwitch;
Seam<bool(int*, int*, int)> ConditionSarCheckResponse;
Seam<int()> IsRATCorrectionAllowed;
Seam<int(const char*)> CheckIs4GModule;
Seam<void()> WWANFlexThread;
Seam<int()> PerformHPUECorrection;
Seam<int()> QueryHPUECorrection;
Seam<void()> CheckHPUECorrectionRadio;
Seam<void()> CheckConfigModem5GBlacklistProcess;

Seam<bool()> CheckSKUIDIsInPCIeOnlyList;
Seam<DWORD(int*)> CheckQueryPCIEOnlyEnable;
Seam<bool()> OlimEsimFeatureCheck;
// A fake set here is handed the EsimDisableCheckFn that the caller passes to the real function.
Seam<bool(EsimDisableCheckFn)> checkEsimRestriction;
Seam<bool(const char*)> CheckDeleteProfileisNeed;
Seam<bool()> DoDeleteProfile;
Seam<void()> CustomizationSetting;
Seam<void()> AddRegistryUICCThread;
Seam<void(int)> RestModemUIShowCaller;
Seam<std::uint32_t()> SilentInstallFlashLimitRebootCount;
Seam<void()> ControlATURCIndicateThread;

}  // namespace seams

namespace seams {

// A fake on this seam stands for one whole image-matching round and returns that round's answer.
Seam<int()> queryOEMdll;

}  // namespace seams
