// The five exports. Each runs under the export lock and never lets an exception cross the
// boundary: a failure is its "no" result.
#define IMAGEMATCH_BUILDING_LIBRARY
#include "imagematch/exports/image_match_exports.h"

#include <mutex>

#include "imagematch/checks/init_parameter.h"
#include "imagematch/esim/esim_disable_check.h"
#include "imagematch/fwupdate/fw_update_check.h"
#include "imagematch/hpue/hpue_correction.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/paths/path_set.h"
#include "imagematch/sar/sar_switch_check.h"
#include "imagematch/state/globals.h"

using namespace imagematch;

extern "C" {

// The argument is ignored; the identifier comes from the table named by the path set.
IMAGEMATCH_EXPORT int InitParameter(const char* /*wwanConfigId*/) {
  try {
    // The lock is taken inside the try, so a lock that throws ends in the failure result like any
    // other exception.
    std::lock_guard<std::mutex> lock(exportLock());
    return initParameter(currentPathSet());
  } catch (...) {
    // The lock has already been released when the handler runs, because the try block's scope
    // unwound first.
    logError("InitParameter failed with an exception");
    return 0;
  }
}

IMAGEMATCH_EXPORT bool IsFwUpdateCheck(const FwUpdateInfo* info, int* modemFeatureFlag) {
  try {
    std::lock_guard<std::mutex> lock(exportLock());
    // modemFeatureFlag is passed on as given; isFwUpdateCheck decides how a null pointer is
    // handled.
    return isFwUpdateCheck(currentPathSet(), info, modemFeatureFlag);
  } catch (...) {
    logError("IsFwUpdateCheck failed with an exception");
    return false;
  }
}

IMAGEMATCH_EXPORT std::uint32_t esimDisableCheck(const char* systemSku, const char* mccmnc,
                                                 std::uint32_t currentValue, std::uint32_t simSlot) {
  try {
    std::lock_guard<std::mutex> lock(exportLock());
    return esimDisableCheckIn(currentPathSet(), systemSku, mccmnc, currentValue, simSlot);
  } catch (...) {
    logError("esimDisableCheck failed with an exception");
    // kEsimLeaveUnchanged has the same value as kEsimUnchanged, so an exception tells the host to
    // leave the modem's value alone.
    return kEsimLeaveUnchanged;
  }
}

IMAGEMATCH_EXPORT int SarSwitchCheck(const char* registeredMcc, int* sarType, int* dbOffset,
                                     int* modemFeatureFlag) {
  try {
    std::lock_guard<std::mutex> lock(exportLock());
    return sarSwitchCheck(currentPathSet(), registeredMcc, sarType, dbOffset, modemFeatureFlag);
  } catch (...) {
    logError("SarSwitchCheck failed with an exception");
    return 0;
  }
}

IMAGEMATCH_EXPORT int HPUEFunctionCorrection(const char* mcc, int* actions, int* count) {
  try {
    std::lock_guard<std::mutex> lock(exportLock());
    return hpueFunctionCorrection(currentPathSet(), mcc, actions, count);
  } catch (...) {
    logError("HPUEFunctionCorrection failed with an exception");
    return 0;
  }
}

}  // extern "C"
