#pragma once
// Registry keys (below HKEY_LOCAL_MACHINE) and values the library reads and writes.

namespace imagematch {

inline constexpr const char* kServiceKey = "SOFTWARE\\WOW6432Node\\Vexel\\SkerryService";
inline constexpr const char* kDriverKey = "SYSTEM\\CurrentControlSet\\Control\\Corvane\\FwUpdateDriver";
inline constexpr const char* kBiosKey = "HARDWARE\\DESCRIPTION\\System\\BIOS";

inline constexpr const char* kWwanConfigIdValue = "WwanDeviceConfigurationID";
inline constexpr const char* kSystemManufacturerValue = "SystemManufacturer";

}  // namespace imagematch
