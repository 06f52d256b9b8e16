// The start-up housekeeping of the service key.
#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "service/worker/tracing.h"

namespace {

constexpr os::RegRoot kHklm = os::RegRoot::LocalMachine;

// A WaitMBIMTimeout of exactly this value was written by a release whose key must be rebuilt
// even when the version did not change.
constexpr DWORD kRebuildWaitMbimTimeout = 120000;

// Any failed read counts as missing, so a value of the wrong type is also overwritten with
// `value`. The key is created if needed and is not flushed.
void createIfMissing(const char* creator, const wchar_t* valueName, DWORD value) {
  DWORD current = 0;
  if (Registry::queryRegistryDWORD(kHklm, regkey::kService, valueName, current) == ERROR_SUCCESS)
    return;
  WriteTraceLine("Registry::%s : Registry name: >> %ls << NOT exist, create it\n", creator, valueName);
  Registry::setRegistryDWORD(kHklm, regkey::kService, valueName, value, true, false);
}

// True when the stored version cannot be read or differs from `version`. With the same version,
// true only when WaitMBIMTimeout reads exactly 120000; any other value, or one that cannot be
// read, keeps the key.
bool keyNeedsRebuild(const std::wstring& version) {
  std::wstring stored;
  if (Registry::queryServiceVersion(stored) != ERROR_SUCCESS || stored != version) return true;
  WriteTraceLine("Registry::CheckServiceRegistry : Same registry version. Check Wait MBIM timeout after flash finish value.\n");
  DWORD waitMbim = 0;
  return Registry::queryRegistryDWORD(kHklm, regkey::kService, regvalue::kWaitMbimTimeout,
                                      waitMbim) == ERROR_SUCCESS &&
         waitMbim == kRebuildWaitMbimTimeout;
}

// Wipes the key and writes back the version and the values that must survive a rebuild.
void rebuildKey(const std::wstring& version) {
  // These are read before the wipe so that each value goes back as it was. An absent one comes
  // back as its accessor's missing default, for example 255 for the two one-byte values.
  const DWORD fwPackageSize = Registry::queryRegistryFwPackageSize();
  const DWORD fwPackageModify = Registry::queryRegistryFwPackageModify();
  const DWORD sarPackageSize = Registry::queryRegistrySarPackageSize();
  const DWORD sarPackageModify = Registry::queryRegistrySarPackageModify();
  const BYTE ratConfiguration = Registry::queryRegistryRATConfiguration();
  const BYTE modemBlacklist = Registry::queryRegistryConfigModemBlacklist();

  WriteTraceLine("Registry::CheckServiceRegistry : Remove all old service registry.\n");
  const DWORD removed = os::RegistryKey::deleteTree(kHklm, regkey::kService);
  // No key at all is the first start, not a failure.
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
    WriteTraceLine("Registry::CheckServiceRegistry : Remove all old service registry FAILED\n");

  Registry::setServiceVersion(version);
  // The two one-byte values go back through setters that store the low byte; only their failures
  // are traced.
  if (Registry::setRegistryRATConfiguration(ratConfiguration) != ERROR_SUCCESS)
    WriteTraceLine("Registry::CheckServiceRegistry : SetRegistryRATConfiguration: %d FAILED\n",
                   ratConfiguration);
  if (Registry::setRegistryConfigModemBlacklist(modemBlacklist) != ERROR_SUCCESS)
    WriteTraceLine("Registry::CheckServiceRegistry : SetRegistryConfigModemBlacklist: %d FAILED\n",
                   modemBlacklist);
  Registry::setRegistryFwPackageSize(fwPackageSize);
  Registry::setRegistryFwPackageModify(fwPackageModify);
  Registry::setRegistrySarPackageSize(sarPackageSize);
  Registry::setRegistrySarPackageModify(sarPackageModify);
}

}  // namespace

void Registry::createRegistryBootUpFail() {
  createIfMissing("createRegistryBootUpFail", regvalue::kBootupFailure, 0);
  createIfMissing("createRegistryBootUpFail", regvalue::kMaxBootupFailure, 2);
}

void Registry::createRegistryBootUpATFail() {
  createIfMissing("createRegistryBootUpATFail", regvalue::kBootupATFailure, 0);
}

void Registry::createRegistryFlashStatus() {
  createIfMissing("createRegistryFlashStatus", regvalue::kFlashStatus, 0);
}

void Registry::createRegistryRollbackTimes() {
  createIfMissing("createRegistryRollbackTimes", regvalue::kRollbackTimes, 0);
  createIfMissing("createRegistryRollbackTimes", regvalue::kMaxRollbackTimes, 1);
}

// The rebuild runs before the creators so that they fill in the counters a wipe removed.
void Registry::CheckServiceRegistry(const std::wstring& version) {
  if (keyNeedsRebuild(version)) rebuildKey(version);

  // Each creator writes a value only where it is absent, so existing counters such as
  // BootupFailure keep their counts.
  createRegistryBootUpFail();
  createRegistryBootUpATFail();
  createRegistryFlashStatus();
  createRegistryRollbackTimes();

  // Missing reads as 0xFFFFFFFF, which is also what an unfinished synchronisation left.
  if (queryRegistryNvmCheck() == 0xFFFFFFFF) setRegistryNvmCheck(2);

  // This runs on every start, whatever count was stored.
  setRollbackTimesRegistry(0);
  // The time-outs are read last. Once a rebuild for a WaitMBIMTimeout of 120000 has wiped the key,
  // that value is gone, so g_dwWaitMBIMTimeout gets the 50000 default.
  queryRegistryFlashTimeout();
}
