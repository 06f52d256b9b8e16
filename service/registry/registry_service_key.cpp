// Accessors of the service's own key.
#include "common/flash_status.h"
#include "service/registry/registry.h"
#include "service/registry/registry_access.h"
#include "service/registry/registry_keys.h"
#include "service/worker/tracing.h"

using registry_access::readDword;

namespace {

constexpr os::RegRoot kHklm = os::RegRoot::LocalMachine;

// Every DWORD write to the service key creates the key if it is missing; the caller chooses
// whether to flush.
DWORD setServiceDword(const wchar_t* valueName, DWORD value, bool flush) {
  return Registry::setRegistryDWORD(kHklm, regkey::kService, valueName, value, true, flush);
}

}  // namespace

DWORD Registry::queryServiceVersion(std::wstring& version) {
  // This reads ServiceVersion directly, without the tracing wrappers the other reads use.
  return queryRegistry(kHklm, regkey::kService, regvalue::kServiceVersion, version);
}

DWORD Registry::setServiceVersion(const std::wstring& version) {
  return SetRegistry(kHklm, regkey::kService, regvalue::kServiceVersion, 0, version.c_str(), true,
                     false);
}

DWORD Registry::QueryLogLevel() {
  // TraceLevel reads as 1 when absent.
  return registry_access::readDwordOrDefault("QueryLogLevel", regkey::kService,
                                             regvalue::kTraceLevel, 1);
}

DWORD Registry::queryFlashStatus() {
  // A missing FlashStatus reads as FSM_INIT_STATUS, the initial flash status.
  return readDword("queryFlashStatus", regkey::kService, regvalue::kFlashStatus, FSM_INIT_STATUS);
}

DWORD Registry::setServiceFlashStatus(DWORD state) {
  // FlashStatus is the only DWORD of this key written without a flush. The state change is traced
  // whether or not the write succeeded.
  const DWORD status = setServiceDword(regvalue::kFlashStatus, state, false);
  WriteTraceLine("Registry::setServiceFlashStatus : FSM change to -> %ls\n", flashStatusName(state));
  return status;
}

DWORD Registry::queryBootUpFailRegistry() {
  return readDword("queryBootUpFailRegistry", regkey::kService, regvalue::kBootupFailure, 0);
}

DWORD Registry::setBootUpFailRegistry(DWORD value) {
  return setServiceDword(regvalue::kBootupFailure, value, true);
}

DWORD Registry::queryMaxBootUpFailRegistry() {
  // MaxBootupFailure reads as 0 when absent, while MaxRollbackTimes below reads as 1.
  return readDword("queryMaxBootUpFailRegistry", regkey::kService, regvalue::kMaxBootupFailure, 0);
}

DWORD Registry::queryBootUpATFailRegistry() {
  return readDword("queryBootUpATFailRegistry", regkey::kService, regvalue::kBootupATFailure, 0);
}

DWORD Registry::setBootUpATFailRegistry(DWORD value) {
  return setServiceDword(regvalue::kBootupATFailure, value, true);
}

DWORD Registry::queryRollbackTimesRegistry() {
  return readDword("queryRollbackTimesRegistry", regkey::kService, regvalue::kRollbackTimes, 0);
}

DWORD Registry::setRollbackTimesRegistry(DWORD value) {
  return setServiceDword(regvalue::kRollbackTimes, value, true);
}

DWORD Registry::queryMaxRollbackTimesRegistry() {
  return readDword("queryMaxRollbackTimesRegistry", regkey::kService, regvalue::kMaxRollbackTimes, 1);
}

DWORD Registry::queryRollbackFeatureEnable() {
  return readDword("queryRollbackFeatureEnable", regkey::kService, regvalue::kRollbackFeatureEnable, 0);
}

DWORD Registry::queryRegistryNvmCheck() {
  // An absent NvmCheckStatus reads as 0xFFFFFFFF, so a value never written differs from a stored
  // 0.
  return readDword("queryRegistryNvmCheck", regkey::kService, regvalue::kNvmCheckStatus, 0xFFFFFFFF);
}

DWORD Registry::setRegistryNvmCheck(DWORD value) {
  return setServiceDword(regvalue::kNvmCheckStatus, value, true);
}

DWORD Registry::queryRegistryFwPackageSize() {
  // The package size and modify values each read as 0 when absent and are written with a flush.
  return readDword("queryRegistryFwPackageSize", regkey::kService, regvalue::kFwPackageSize, 0);
}

DWORD Registry::queryRegistryFwPackageModify() {
  return readDword("queryRegistryFwPackageModify", regkey::kService, regvalue::kFwPackageModify, 0);
}

DWORD Registry::queryRegistrySarPackageSize() {
  return readDword("queryRegistrySarPackageSize", regkey::kService, regvalue::kSarPackageSize, 0);
}

DWORD Registry::queryRegistrySarPackageModify() {
  return readDword("queryRegistrySarPackageModify", regkey::kService, regvalue::kSarPackageModify, 0);
}

DWORD Registry::setRegistryFwPackageSize(DWORD value) {
  return setServiceDword(regvalue::kFwPackageSize, value, true);
}

DWORD Registry::setRegistryFwPackageModify(DWORD value) {
  return setServiceDword(regvalue::kFwPackageModify, value, true);
}

DWORD Registry::setRegistrySarPackageSize(DWORD value) {
  return setServiceDword(regvalue::kSarPackageSize, value, true);
}

DWORD Registry::setRegistrySarPackageModify(DWORD value) {
  return setServiceDword(regvalue::kSarPackageModify, value, true);
}

BYTE Registry::queryRegistryRATConfiguration() {
  // Only the low byte is kept. An absent value gives 255, which CheckRatConfigurationRegistry also
  // accepts as valid.
  return static_cast<BYTE>(
      readDword("queryRegistryRATConfiguration", regkey::kService, regvalue::kRatConfiguration, 255));
}

DWORD Registry::setRegistryRATConfiguration(DWORD value) {
  // The value is masked to a byte so it matches what queryRegistryRATConfiguration returns: 0x1FF
  // is stored as 255.
  return setServiceDword(regvalue::kRatConfiguration, value & 0xFF, true);
}

BYTE Registry::queryRegistryConfigModemBlacklist() {
  return static_cast<BYTE>(readDword("queryRegistryConfigModemBlacklist", regkey::kService,
                                     regvalue::kModemBlacklist, 255));
}

DWORD Registry::setRegistryConfigModemBlacklist(DWORD value) {
  // Masked to a byte the same way as the RAT configuration, matching
  // queryRegistryConfigModemBlacklist's BYTE result.
  return setServiceDword(regvalue::kModemBlacklist, value & 0xFF, true);
}

DWORD Registry::queryResetType() {
  // ResetType reads as 2 when absent.
  return readDword("queryResetType", regkey::kService, regvalue::kResetType, 2);
}

DWORD Registry::queryLowBatteryWarning() {
  const DWORD percent =
      readDword("queryLowBatteryWarning", regkey::kService, regvalue::kLowBatteryWarning, 15);
  // The percentage is capped at 254: 300 and 255 both give 254, and an absent value gives 15.
  return percent >= 255 ? 254 : percent;
}

DWORD Registry::queryThermalShutdownDisable() {
  return readDword("queryThermalShutdownDisable", regkey::kService, regvalue::kThermalShutdownDisable, 0);
}

DWORD Registry::queryThermalShutdownTimer() {
  return readDword("queryThermalShutdownTimer", regkey::kService, regvalue::kThermalShutdownTimer, 0);
}

DWORD Registry::queryLoadComplete() {
  return readDword("queryLoadComplete", regkey::kService, regvalue::kLoadComplete, 0);
}

DWORD Registry::setLoadComplete(DWORD value) {
  // LoadComplete is written with a flush, like the other service DWORDs except FlashStatus.
  return setServiceDword(regvalue::kLoadComplete, value, true);
}

DWORD Registry::queryWwanDeviceConfigurationID(std::wstring& id) {
  return registry_access::readText("queryWwanDeviceConfigurationID", regkey::kService,
                                   regvalue::kWwanDeviceConfigurationId, id);
}

DWORD Registry::setWwanDeviceConfigurationID(const std::wstring& id) {
  // Unlike setServiceVersion, this passes true as SetRegistry's last flag.
  return SetRegistry(kHklm, regkey::kService, regvalue::kWwanDeviceConfigurationId, 0, id.c_str(),
                     true, true);
}
