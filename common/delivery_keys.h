#pragma once
// The registry keys (under HKEY_LOCAL_MACHINE) through which components outside the product
// announce work to the service: the driver package's firmware-update and SAR configuration
// drivers, and the BIOS SAR service. The service and the tools that play those components on
// the host name them from here.

namespace delivery_keys {

// "NewFwPackage" / "NewFwPackage_Ext", shared with the firmware-update driver.
inline constexpr const wchar_t* kFirmwareDriver =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\WUDF\\Services\\FwUpdateDriver\\Parameters";
// "Config_Inst", shared with the SAR configuration driver.
inline constexpr const wchar_t* kSarConfigDriver = L"SYSTEM\\CurrentControlSet\\Control\\CvnConfigDriver";
// "BiosSarState", published by the BIOS SAR service.
inline constexpr const wchar_t* kBiosSarService =
    L"SYSTEM\\CurrentControlSet\\Services\\WirelessCCD\\Parameters\\SARService";

}  // namespace delivery_keys
