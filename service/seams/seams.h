#pragma once
// The seams of the service's decision: every function the main thread and the image-matching
// round call that belongs to the flash procedure, the radio settings or the PC-specific
// configuration. Each function runs the fake a test put in its seam, else its own body. The
// functions themselves are declared with their classes.
#include <cstdint>

#include "common/win32_types.h"
#include "imagematch/exports/image_match_exports.h"
#include "service/seams/seam.h"

namespace seams {

// ---- flash procedure, power and the net-adapter reset channel ---------------------------
extern Seam<DWORD()> HandleModemFlash;
extern Seam<DWORD()> checkBatteryLevel;
extern Seam<bool()> TriggerPLDR;
extern Seam<bool()> TriggerFLDR;

// ---- radio settings ----------------------------------------------------------------------
extern Seam<bool()> IsQzPc;
extern Seam<int(char*)> GetWwanModemVer;
extern Seam<int()> QueryBodySarStatus;
extern Seam<int()> QueryTaSarStatusIsedSupport;
extern Seam<int()> QueryTaSarStatusIsedNotSupport;
extern Seam<int()> QueryDBOffsetStatus;
extern Seam<int(int, int, bool)> SarTypeCondition;
extern Seam<bool()> IsSarParameterSupportIsedSwitch;
extern Seam<bool(int*, int*, int)> ConditionSarCheckResponse;
extern Seam<int()> IsRATCorrectionAllowed;
extern Seam<int(const char*)> CheckIs4GModule;
extern Seam<void()> WWANFlexThread;
extern Seam<int()> PerformHPUECorrection;
extern Seam<int()> QueryHPUECorrection;
extern Seam<void()> CheckHPUECorrectionRadio;
extern Seam<void()> CheckConfigModem5GBlacklistProcess;

// ---- PC-specific configuration, eSIM and user-facing conditions --------------------------
extern Seam<bool()> CheckSKUIDIsInPCIeOnlyList;
extern Seam<DWORD(int*)> CheckQueryPCIEOnlyEnable;
extern Seam<bool()> OlimEsimFeatureCheck;
extern Seam<bool(EsimDisableCheckFn)> checkEsimRestriction;
extern Seam<bool(const char*)> CheckDeleteProfileisNeed;
extern Seam<bool()> DoDeleteProfile;
extern Seam<void()> CustomizationSetting;
extern Seam<void()> AddRegistryUICCThread;
extern Seam<void(int)> RestModemUIShowCaller;
extern Seam<std::uint32_t()> SilentInstallFlashLimitRebootCount;
extern Seam<void()> ControlATURCIndicateThread;

}  // namespace seams

namespace seams {

// ---- the image-matching round --------------------------------------------------------------
// What one round answers (0 to 4), so the main thread's loop can be driven through each.
extern Seam<int()> queryOEMdll;

}  // namespace seams
