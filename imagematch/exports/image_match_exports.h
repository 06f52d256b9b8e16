#pragma once
// The calling interface of ImageMatchLib: the five unmangled exports and the pointer types a
// host resolves them as. Strings are 8-bit and NUL-terminated; the record is read only.
#include <cstdint>

#include "common/fw_update_info.h"

#if defined(IMAGEMATCH_BUILDING_LIBRARY)
#define IMAGEMATCH_EXPORT __attribute__((visibility("default")))
#else
#define IMAGEMATCH_EXPORT
#endif

extern "C" {

// Resolves this PC's WWAN device configuration identifier from the SKU table and stores it in
// the driver key. The argument is not read. 1 = stored, 0 = the registry write failed.
IMAGEMATCH_EXPORT int InitParameter(const char* wwanConfigId);

// 1 when a flash is needed and the flash folder is ready; 0 otherwise.
IMAGEMATCH_EXPORT bool IsFwUpdateCheck(const FwUpdateInfo* info, int* modemFeatureFlag);

// The eSIM restriction value to set, or 0xFFFFFFFF to leave the modem's value unchanged.
IMAGEMATCH_EXPORT std::uint32_t esimDisableCheck(const char* systemSku, const char* mccmnc,
                                                 std::uint32_t currentValue,
                                                 std::uint32_t simSlot);

// 1 when *sarType / *dbOffset now hold the pair the region requires and the modem must be
// reset; 0 when they are unchanged (both 0 when a table is missing).
IMAGEMATCH_EXPORT int SarSwitchCheck(const char* registeredMcc, int* sarType, int* dbOffset,
                                     int* modemFeatureFlag);

// Fills the first five of ten action slots for the region; *count is set to 5.
IMAGEMATCH_EXPORT int HPUEFunctionCorrection(const char* mcc, int* actions, int* count);

}  // extern "C"

namespace imagematch {
inline constexpr int kHpueActionSlots = 10;
inline constexpr int kHpueActionCount = 5;
inline constexpr std::uint32_t kEsimLeaveUnchanged = 0xFFFFFFFFu;
}  // namespace imagematch

using InitParameterFn = int (*)(const char*);
using IsFwUpdateCheckFn = bool (*)(const FwUpdateInfo*, int*);
using EsimDisableCheckFn = std::uint32_t (*)(const char*, const char*, std::uint32_t,
                                             std::uint32_t);
using SarSwitchCheckFn = int (*)(const char*, int*, int*, int*);
using HPUEFunctionCorrectionFn = int (*)(const char*, int*, int*);
