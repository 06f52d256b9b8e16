#pragma once
// The registry keys (all under HKEY_LOCAL_MACHINE) and value names the service uses.
#include "common/delivery_keys.h"

namespace regkey {

// The service's own status and settings; wiped and rebuilt by CheckServiceRegistry.
inline constexpr const wchar_t* kService = L"SOFTWARE\\WOW6432Node\\Vexel\\SkerryService";
// The service's SCM parameters: feature settings that survive the wipe.
inline constexpr const wchar_t* kParameters =
    L"SYSTEM\\CurrentControlSet\\Services\\WWAN Skerry Service\\Parameters";
// PC-specific configuration from the driver package or the PC maker.
inline constexpr const wchar_t* kDriver = L"SYSTEM\\CurrentControlSet\\Control\\Corvane\\FwUpdateDriver";
// Flags shared with the firmware-update driver.
inline constexpr const wchar_t* kWudf = delivery_keys::kFirmwareDriver;
// Flag shared with the SAR configuration driver.
inline constexpr const wchar_t* kSarConfig = delivery_keys::kSarConfigDriver;
// Flashing flag read by the two variants of the WWAN net-adapter driver, and their enumeration.
inline constexpr const wchar_t* kNetAdapterA =
    L"System\\CurrentControlSet\\Services\\WwanNet(Brel)\\SkerryService";
inline constexpr const wchar_t* kNetAdapterB = L"System\\CurrentControlSet\\Services\\WwanNet\\SkerryService";
inline constexpr const wchar_t* kNetAdapterEnumA = L"System\\CurrentControlSet\\Services\\WwanNet(Brel)\\Enum";
inline constexpr const wchar_t* kNetAdapterEnumB = L"System\\CurrentControlSet\\Services\\WwanNet\\Enum";
// The tracing AutoLogger.
inline constexpr const wchar_t* kAutoLogger =
    L"SYSTEM\\CurrentControlSet\\Control\\WMI\\AutoLogger\\WwanSkerrySvc";
// BIOS SAR readiness published by another vendor's service.
inline constexpr const wchar_t* kWirelessCcd = delivery_keys::kBiosSarService;
inline constexpr const wchar_t* kWwanConfig =
    L"SYSTEM\\CurrentControlSet\\Control\\WwanUpdateConfig\\CvWwanConfig";
inline constexpr const wchar_t* kWindowsVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr const wchar_t* kSetupState = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\State";
inline constexpr const wchar_t* kOobe = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\OOBE";
inline constexpr const wchar_t* kOobeStats = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\OOBE\\Stats";
inline constexpr const wchar_t* kBios = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
// The eSIM discovery servers allowed for the two carriers: one key each below this one, named
// after the server's host. The host names are settings of the installation; these are
// placeholders until the carriers' hosts are supplied.
inline constexpr const wchar_t* kEuiccDiscoveryServers =
    L"SOFTWARE\\Microsoft\\Wlpasvc\\OEM\\eUICCs\\DiscoveryServers\\Default";
inline constexpr const wchar_t* kTMobileDiscoveryHost = L"esim-discovery.t-mobile.example";
inline constexpr const wchar_t* kVerizonDiscoveryHost = L"esim-discovery.verizon.example";

}  // namespace regkey

namespace regvalue {

// kService
inline constexpr const wchar_t* kServiceVersion = L"ServiceVersion";
inline constexpr const wchar_t* kTraceLevel = L"TraceLevel";
inline constexpr const wchar_t* kFlashStatus = L"FlashStatus";
inline constexpr const wchar_t* kBootupFailure = L"BootupFailure";
inline constexpr const wchar_t* kMaxBootupFailure = L"MaxBootupFailure";
inline constexpr const wchar_t* kBootupATFailure = L"BootupATFailure";
inline constexpr const wchar_t* kRollbackTimes = L"RollbackTimes";
inline constexpr const wchar_t* kMaxRollbackTimes = L"MaxRollbackTimes";
inline constexpr const wchar_t* kRollbackFeatureEnable = L"RollbackFeatureEnable";
inline constexpr const wchar_t* kNvmCheckStatus = L"NvmCheckStatus";
inline constexpr const wchar_t* kFwPackageSize = L"FwPackageSize";
inline constexpr const wchar_t* kFwPackageModify = L"FwPackageModify";
inline constexpr const wchar_t* kSarPackageSize = L"SarPackageSize";
inline constexpr const wchar_t* kSarPackageModify = L"SarPackageModify";
inline constexpr const wchar_t* kRatConfiguration = L"RATConfiguration";
inline constexpr const wchar_t* kModemBlacklist = L"ModemBlacklist";
inline constexpr const wchar_t* kResetType = L"ResetType";
inline constexpr const wchar_t* kLowBatteryWarning = L"LowBatteryWarning";
inline constexpr const wchar_t* kScanFlashPortTimeout = L"ScanFlashPortTimeout";
inline constexpr const wchar_t* kFlashProcessTimeout = L"FlashProcessTimeout";
inline constexpr const wchar_t* kWaitMbimTimeout = L"WaitMBIMTimeout";
inline constexpr const wchar_t* kThermalShutdownDisable = L"ThermalShutdownDisable";
inline constexpr const wchar_t* kThermalShutdownTimer = L"ThermalShutdownTimer";
inline constexpr const wchar_t* kLoadComplete = L"LoadComplete";
inline constexpr const wchar_t* kWwanDeviceConfigurationId = L"WwanDeviceConfigurationID";
// kParameters
inline constexpr const wchar_t* kEurcrptFeature = L"EurcrptFeature";
inline constexpr const wchar_t* kWwanFlexRat = L"WWANFlexRat";
inline constexpr const wchar_t* kTestProfileStatus = L"Test_Profile_Status";
// kDriver
inline constexpr const wchar_t* kFwUpdateOption = L"FwUpdateOption";
inline constexpr const wchar_t* kHpueCorrection = L"HPUECorrection";
inline constexpr const wchar_t* kIsLaunchUserEnable = L"IsLaunchUserEnable";
inline constexpr const wchar_t* kOobeEndTimeCheck = L"OOBEEndTimeCheck";
inline constexpr const wchar_t* kLowPowerUpdate = L"LowPowerUpdate";
inline constexpr const wchar_t* kPcieOnlyEnable = L"PCIE_Only_Enable";
inline constexpr const wchar_t* kPcieOnlySkuId = L"PCIE_Only_SKUID";
inline constexpr const wchar_t* kRatCorrection = L"RATCorrection";
inline constexpr const wchar_t* kTmbUicc = L"TMBUICC";
inline constexpr const wchar_t* kVzwUicc = L"VZWUICC";
inline constexpr const wchar_t* kIsBiosSarEnable = L"IsBiosSarEnable";
inline constexpr const wchar_t* kFlashLimitRebootCount = L"FlashLimitRebootCount";
inline constexpr const wchar_t* kDisableProfileFeature = L"Disable_Profile_Feature";
inline constexpr const wchar_t* kImeiNum = L"IMEINum";
inline constexpr const wchar_t* kMultiImsiFeature = L"Multi_IMSI_Feature";
// The other keys
inline constexpr const wchar_t* kNewFwPackage = L"NewFwPackage";
inline constexpr const wchar_t* kNewFwPackageExt = L"NewFwPackage_Ext";
inline constexpr const wchar_t* kConfigInst = L"Config_Inst";
inline constexpr const wchar_t* kFlashingStatus = L"FlashingStatus";
inline constexpr const wchar_t* kCount = L"Count";
inline constexpr const wchar_t* kAutoLoggerStart = L"Start";
inline constexpr const wchar_t* kBiosSarState = L"BiosSarState";
inline constexpr const wchar_t* kEsimEnable = L"eSIMEnable";
inline constexpr const wchar_t* kCurrentBuildNumber = L"CurrentBuildNumber";
inline constexpr const wchar_t* kImageState = L"ImageState";
inline constexpr const wchar_t* kLaunchUserOobe = L"LaunchUserOOBE";
inline constexpr const wchar_t* kEndTimeStamp = L"EndTimeStamp";
inline constexpr const wchar_t* kBaseBoardProduct = L"BaseBoardProduct";
inline constexpr const wchar_t* kSystemManufacturer = L"SystemManufacturer";
inline constexpr const wchar_t* kSystemProductName = L"SystemProductName";
inline constexpr const wchar_t* kSystemSku = L"SystemSKU";

}  // namespace regvalue
