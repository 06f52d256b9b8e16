// The package flags shared with the delivery drivers, and the values of the WWAN net-adapter
// driver.
#include "os/clock.h"
#include "service/registry/registry.h"
#include "service/registry/registry_access.h"
#include "service/registry/registry_keys.h"
#include "service/worker/tracing.h"

using registry_access::readDword;

namespace {

constexpr os::RegRoot kHklm = os::RegRoot::LocalMachine;

// A driver may be rewriting its key just when the flag is read: read again a few times.
DWORD queryPackageFlag(const char* accessor, const wchar_t* subKey, const wchar_t* valueName,
                       DWORD retries, DWORD intervalMs) {
  // The loop makes retries + 1 attempts: with retries 2 and intervalMs 100 it reads up to three
  // times and sleeps twice, 200 ms in all. The 64-bit counter keeps attempt <= retries from
  // wrapping when retries is the largest DWORD.
  for (std::uint64_t attempt = 0; attempt <= retries; ++attempt) {
    DWORD value = 0;
    // Any failed query counts as a miss and is retried, not only a missing value.
    if (Registry::queryRegistryDWORD(kHklm, subKey, valueName, value) == ERROR_SUCCESS) {
      registry_access::traceValue(accessor, valueName, value);
      return value;
    }
    WriteTraceLine("Registry::%s : Registry name: >> %ls << NOT exist, retry: %d/%d\n", accessor,
                   valueName, static_cast<int>(attempt), static_cast<int>(retries));
    // There is no sleep after the last attempt, so the caller is not held up once the result is
    // settled.
    if (attempt < retries) os::sleepMs(intervalMs);
  }
  // A flag that could never be read comes back as 0, the same as a flag stored as 0, so callers
  // cannot tell the two apart.
  return 0;
}

// Writes one driver variant's flag unless it already holds the value; false when the write
// failed.
bool setFlashingStatus(const wchar_t* subKey, DWORD current, DWORD value, bool force,
                       bool newPath) {
  // Without force, a value that already matches is left alone and counts as success, so no write
  // is made.
  if (!force && current == value) return true;
  if (newPath)
    WriteTraceLine("Registry::ConditionSetServiceFlashingStatus : Registry WwanNet FlashingStatus is not %d, need to be set\n",
                   static_cast<int>(value));
  else
    WriteTraceLine("Registry::ConditionSetServiceFlashingStatus : Registry WwanNet(Brel) FlashingStatus is not %d, need to be set\n",
                   static_cast<int>(value));
  // Creates the net-adapter key if it is missing and flushes the write.
  return Registry::setRegistryDWORD(kHklm, subKey, regvalue::kFlashingStatus, value, true, true) ==
         ERROR_SUCCESS;
}

}  // namespace

// extended selects NewFwPackage_Ext instead of NewFwPackage; both live under the firmware-update
// driver's key.
DWORD Registry::queryNewFwPackageStatus(DWORD retries, DWORD intervalMs, bool extended) {
  return queryPackageFlag("queryNewFwPackageStatus", regkey::kWudf,
                          extended ? regvalue::kNewFwPackageExt : regvalue::kNewFwPackage, retries,
                          intervalMs);
}

DWORD Registry::queryNewSarPackageStatus(DWORD retries, DWORD intervalMs) {
  return queryPackageFlag("queryNewSarPackageStatus", regkey::kSarConfig, regvalue::kConfigInst,
                          retries, intervalMs);
}

DWORD Registry::setNewFwPackage(DWORD value) {
  // Creates the driver's key if needed and flushes the write.
  return setRegistryDWORD(kHklm, regkey::kWudf, regvalue::kNewFwPackage, value, true, true);
}

DWORD Registry::setNewFwPackage_Ext(DWORD value) {
  // Unlike setNewFwPackage, this does not create the key, so the write fails when the driver's key
  // does not exist yet.
  return setRegistryDWORD(kHklm, regkey::kWudf, regvalue::kNewFwPackageExt, value, false, true);
}

DWORD Registry::setConfig_Inst(DWORD value, bool createKey) {
  return setRegistryDWORD(kHklm, regkey::kSarConfig, regvalue::kConfigInst, value, createKey, true);
}

DWORD Registry::queryFlashingStatus() {
  // A missing value reads as 0.
  return readDword("queryFlashingStatus", regkey::kNetAdapterA, regvalue::kFlashingStatus, 0);
}

DWORD Registry::queryFlashingStatusNewPath() {
  return readDword("queryFlashingStatusNewPath", regkey::kNetAdapterB, regvalue::kFlashingStatus, 0);
}

// Both driver variants are handled one after the other, and a failure on the first does not skip
// the second. With force, the current value is not read and both writes always happen. The result
// is true only when neither write failed.
bool Registry::ConditionSetServiceFlashingStatus(DWORD value, bool force) {
  const bool first = setFlashingStatus(regkey::kNetAdapterA, force ? value : queryFlashingStatus(),
                                       value, force, false);
  const bool second = setFlashingStatus(
      regkey::kNetAdapterB, force ? value : queryFlashingStatusNewPath(), value, force, true);
  return first && second;
}

// Reads the Count value under each variant's Enum key; a missing value reads as 0.
DWORD Registry::queryCount() {
  return readDword("queryCount", regkey::kNetAdapterEnumA, regvalue::kCount, 0);
}

DWORD Registry::queryCountNewPath() {
  return readDword("queryCountNewPath", regkey::kNetAdapterEnumB, regvalue::kCount, 0);
}
