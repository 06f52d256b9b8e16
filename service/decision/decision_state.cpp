/*
 * Backs the decision_state.h calls. The flash data note is a single atomic flag, and the
 * low-battery pair is an optional guarded by its own mutex. The other calls are thin reads of the
 * registry package flags, the modem layer's connection flag and the process-wide mode record.
 */
#include "service/decision/decision_state.h"

#include "service/flash/file_io.h"
#include "service/mbim/mbim_layer.h"
#include "service/registry/registry.h"
#include "service/worker/tracing.h"

namespace decision {
namespace {

std::atomic<bool> g_flashDataAtRoundStart{false};

std::mutex g_keptPairLock;
// Empty means no refused recovery or rollback is waiting; BatteryLevelCheck fills it and
// StartSkerryingProcess empties it before the flash procedure.
std::optional<std::pair<std::int32_t, std::int32_t>> g_keptPair;

}  // namespace

void noteFlashDataAtRoundStart(bool exists) { g_flashDataAtRoundStart.store(exists); }
bool flashDataNotedAtRoundStart() { return g_flashDataAtRoundStart.load(); }
void clearFlashDataNote() { g_flashDataAtRoundStart.store(false); }

void keepLowBatteryPair(std::int32_t fwMode, std::int32_t sarMode) {
  std::lock_guard<std::mutex> hold(g_keptPairLock);
  g_keptPair = std::make_pair(fwMode, sarMode);
}

// Returns a copy taken under the lock, so a later drop does not change what the caller holds.
std::optional<std::pair<std::int32_t, std::int32_t>> keptLowBatteryPair() {
  std::lock_guard<std::mutex> hold(g_keptPairLock);
  return g_keptPair;
}

void dropLowBatteryPair() {
  std::lock_guard<std::mutex> hold(g_keptPairLock);
  g_keptPair.reset();
}

bool mbimInterfaceConnected() { return bInterfaceConnected.load() != 0; }

DWORD readFirmwarePackageFlag(const char* tracePrefix) {
  if (Registry::queryNewFwPackageStatus(0, 0, true) == 1) {
    WriteTraceLine("%s : NewFwPackageExt is 1, set to 0\n", tracePrefix);
    Registry::setNewFwPackage_Ext(0);
    return 1;
  }
  return Registry::queryNewFwPackageStatus(0, 0, false);
}

DWORD readSarPackageFlag() { return Registry::queryNewSarPackageStatus(0, 0); }

void setModes(std::int32_t fwMode, std::int32_t sarMode) {
  CFileIo::getInstance()->modifyFwUpdateInfo([&](FwUpdateInfo& info) {
    info.FwUpdateMode = fwMode;
    info.SarAntUpdateMode = sarMode;
  });
}

}  // namespace decision
