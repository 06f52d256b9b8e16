#pragma once
// Registry: the only place of the service that touches the registry. Five generic helpers
// (each returns the Win32 status and traces what failed) and, on top of them, one typed
// accessor per value, each tracing what it read. Query accessors return the value's "missing"
// default when the key or the value is absent. No accessor throws, except through the
// process-wide registry mutex.
//
// Keys and value names: registry_keys.h. Flags: `createKey` creates a missing key (with its
// parents); `flush` puts the change on disk before returning, for values that other
// components or the next start rely on.
#include <atomic>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/registry.h"

// The flash time-outs read at start by queryRegistryFlashTimeout, used by the flash procedure.
extern std::atomic<DWORD> g_dwScanFlashPortTimeout;   // "ScanFlashPortTimeout", 25000 ms
extern std::atomic<DWORD> g_dwFlashProcessTimeout;    // "FlashProcessTimeout", 90000 ms
extern std::atomic<DWORD> g_dwWaitMBIMTimeout;        // "WaitMBIMTimeout", 50000 ms

class Registry {
 public:
  // What queryRegistry reads at most, in bytes.
  static constexpr DWORD kQueryLimit = 255;
  // The status for a value of another type than the caller expects (ERROR_UNSUPPORTED_TYPE).
  static constexpr DWORD kTypeMismatch = 1630;

  // ---- generic helpers --------------------------------------------------------------------

  // Reads a REG_DWORD under the registry mutex; `value` is untouched on failure (a value of
  // another type fails with kTypeMismatch).
  static DWORD queryRegistryDWORD(os::RegRoot root, const std::wstring& subKey,
                                  const std::wstring& valueName, DWORD& value);
  static DWORD setRegistryDWORD(os::RegRoot root, const std::wstring& subKey,
                                const std::wstring& valueName, DWORD value, bool createKey,
                                bool flush);
  // Writes `text` as REG_SZ when it is given, else `value` as REG_DWORD.
  static DWORD SetRegistry(os::RegRoot root, const std::wstring& subKey,
                           const std::wstring& valueName, DWORD value, const wchar_t* text,
                           bool createKey, bool flush);
  // Reads at most kQueryLimit bytes. Text (REG_SZ, or REG_EXPAND_SZ unexpanded) always comes
  // back complete and terminated: a value whose UTF-16 bytes with the terminator exceed the
  // limit fails with ERROR_MORE_DATA. `text`/`data` are untouched on failure.
  static DWORD queryRegistry(os::RegRoot root, const std::wstring& subKey,
                             const std::wstring& valueName, std::wstring& text,
                             DWORD expectedType = REG_SZ);
  static DWORD queryRegistry(os::RegRoot root, const std::wstring& subKey,
                             const std::wstring& valueName, std::vector<BYTE>& data,
                             DWORD expectedType);
  // Creates the key unless it exists.
  static DWORD createRegistryDWORD(os::RegRoot root, const std::wstring& subKey);

  // ---- the service key --------------------------------------------------------------------

  // Start-up housekeeping of the service key, given the service's file version "a.b.c.d".
  static void CheckServiceRegistry(const std::wstring& version);

  static DWORD queryServiceVersion(std::wstring& version);
  static DWORD setServiceVersion(const std::wstring& version);
  static DWORD QueryLogLevel();
  static DWORD queryFlashStatus();
  static DWORD setServiceFlashStatus(DWORD state);
  static DWORD queryBootUpFailRegistry();
  static DWORD setBootUpFailRegistry(DWORD value);
  static DWORD queryMaxBootUpFailRegistry();
  static DWORD queryBootUpATFailRegistry();
  static DWORD setBootUpATFailRegistry(DWORD value);
  static DWORD queryRollbackTimesRegistry();
  static DWORD setRollbackTimesRegistry(DWORD value);
  static DWORD queryMaxRollbackTimesRegistry();
  static DWORD queryRollbackFeatureEnable();
  // 0xFFFFFFFF (-1) when missing.
  static DWORD queryRegistryNvmCheck();
  static DWORD setRegistryNvmCheck(DWORD value);
  static DWORD queryRegistryFwPackageSize();
  static DWORD queryRegistryFwPackageModify();
  static DWORD queryRegistrySarPackageSize();
  static DWORD queryRegistrySarPackageModify();
  static DWORD setRegistryFwPackageSize(DWORD value);
  static DWORD setRegistryFwPackageModify(DWORD value);
  static DWORD setRegistrySarPackageSize(DWORD value);
  static DWORD setRegistrySarPackageModify(DWORD value);
  // One byte each; 255 (no request) when missing. The setters write the low byte.
  static BYTE queryRegistryRATConfiguration();
  static DWORD setRegistryRATConfiguration(DWORD value);
  static BYTE queryRegistryConfigModemBlacklist();
  static DWORD setRegistryConfigModemBlacklist(DWORD value);
  // Validates a RAT configuration (its low byte); corrects the stored value when it is one of
  // the invalid sets. Returns the configuration to use, 255 for an unknown one.
  static DWORD CheckRatConfigurationRegistry(DWORD value);
  static DWORD queryResetType();
  // Percent; a stored value of 255 or more gives 254.
  static DWORD queryLowBatteryWarning();
  // Reads the three flash time-outs into their process globals.
  static void queryRegistryFlashTimeout();
  static DWORD queryThermalShutdownDisable();
  static DWORD queryThermalShutdownTimer();
  static DWORD queryLoadComplete();
  static DWORD setLoadComplete(DWORD value);
  static DWORD queryWwanDeviceConfigurationID(std::wstring& id);
  static DWORD setWwanDeviceConfigurationID(const std::wstring& id);

  // The four missing-value creators of CheckServiceRegistry.
  static void createRegistryBootUpFail();
  static void createRegistryBootUpATFail();
  static void createRegistryFlashStatus();
  static void createRegistryRollbackTimes();

  // ---- the service's SCM parameters -------------------------------------------------------

  static DWORD queryEurcrptFeature();
  static DWORD QueryRegistryWWANFlexRAT();
  static DWORD SetRegistryWWANFlexRAT(DWORD value);
  static DWORD queryTest_Profile_Status(std::wstring& status);
  static DWORD setTest_Profile_Status(const std::wstring& status);

  // ---- the driver configuration -----------------------------------------------------------

  static DWORD queryFwUpdateOption(std::wstring& option);
  static DWORD QueryRegistryHPUECorrectionEnabled();
  static DWORD QueryRegistryIsLaunchUserEnable();
  static DWORD QueryRegistryIsOOBEEndTimeCheckEnabled();
  static DWORD QueryRegistryIsPowerNotificationEnabled();
  static DWORD QueryRegistryPCIeOnlyEnable();
  // Empty when it cannot be read.
  static std::wstring QueryRegistryPCIeOnlySKUID();
  static DWORD QueryRegistryRATCorrectionEnabled();
  static DWORD QueryRegistryTMBUICCEnabled();
  static DWORD QueryRegistryVWZUICCEnabled();
  static DWORD QueryRegistryIsBiosSarEnable();
  static DWORD queryFlashLimitRebootCount();
  static DWORD setFlashLimitRebootCount(DWORD value);
  static DWORD queryDisable_Profile_Feature(std::wstring& text);
  static DWORD queryIMEINum(std::wstring& text);
  static DWORD queryMulti_IMSI_Feature(std::wstring& text);

  // ---- package flags and the net-adapter driver's values ----------------------------------

  // Reads "NewFwPackage" (or "NewFwPackage_Ext"), retrying while it cannot be read: at most
  // retries + 1 reads, intervalMs apart; 0 when no read succeeded.
  static DWORD queryNewFwPackageStatus(DWORD retries, DWORD intervalMs, bool extended);
  static DWORD queryNewSarPackageStatus(DWORD retries, DWORD intervalMs);
  static DWORD setNewFwPackage(DWORD value);
  static DWORD setNewFwPackage_Ext(DWORD value);
  static DWORD setConfig_Inst(DWORD value, bool createKey = false);
  static DWORD queryFlashingStatus();
  static DWORD queryFlashingStatusNewPath();
  // Writes "FlashingStatus" for both driver variants (unless `force`, only where it differs);
  // true when no write failed.
  static bool ConditionSetServiceFlashingStatus(DWORD value, bool force);
  static DWORD queryCount();
  static DWORD queryCountNewPath();

  // ---- keys of other components -----------------------------------------------------------

  static DWORD QueryRegistryWccdStatus();
  static DWORD queryeSIMEnable(std::wstring& text);
  static DWORD deleteeSIMEnable();
  // True when the Windows build number is above 21999; false when it cannot be read.
  static bool GetOSVerFromRegistryKey();
  // "IMAGE_STATE_COMPLETE" when missing.
  static std::wstring queryImageState();
  static DWORD QueryRegistryLaunchUserOOBE();
  static DWORD queryEndTimeStamp(std::vector<BYTE>& data);
  static DWORD queryBaseBoardProduct(std::wstring& text);
  static DWORD querySystemManufacturer(std::wstring& text);
  static DWORD querySystemProductName(std::wstring& text);
  static DWORD querySystemSKU(std::wstring& text);
  // Create the carrier's eSIM discovery-server key unless it exists; ERROR_SUCCESS when it
  // exists afterwards.
  static DWORD SetRegistryTMBUICC();
  static DWORD SetRegistryVWZUICC();

  // ---- watcher threads (service/watchers/) ------------------------------------------------

  static void monitorFwUpdateRegistryThread();
  static void monitorSarRegistryThread();
  static void monitorRatSettingRegistryThread();
  static void monitorConfigModemBlacklistRegistryThread();
  static void monitorBiosSarReadyThread();
  // Wait for one change below the parent of WUDF / SARCFG; 0.
  static DWORD monitorWUDFService();
  static DWORD monitorSarCfgFartherRegPath();
};
