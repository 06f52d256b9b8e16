#pragma once
// The install root: the folder two levels above the service executable, with a trailing
// separator. Every package, extraction and flash-data path of the service is built from it.
#include <string>

// The install root, wide and as UTF-8 (the host's ANSI code page). Filled once by
// initInstallRoot(), which the worker's constructor calls; read-only afterwards. Code that may
// run before the worker exists reads installRoot() instead.
extern std::wstring g_wstrInstallRoot;
extern std::string g_strInstallRoot;

// Computes the install root from the running executable on the first call (thread-safe) and
// fills the two globals; later calls return the stored value.
const std::wstring& initInstallRoot();
inline const std::wstring& installRoot() { return initInstallRoot(); }

// The pure computation behind it: the executable's path without its file name and its last
// folder, plus a trailing separator. The separator is a backslash, except for a host path
// ("/...", a program outside the machine root), which keeps "/". A path that runs out of
// folders stops at its root ("C:\prog" gives "C:\"); a path without any separator gives "".
std::wstring installRootFromExecutablePath(const std::wstring& executablePath);

// The folder that holds the executable, without a trailing separator ("C:\x\bin\prog" gives
// "C:\x\bin"); "" for a path without any separator.
std::wstring folderOfPath(const std::wstring& path);

// Paths below the install root.
inline constexpr wchar_t kFwPackageFile[] = L"Firmware\\FwPackage.flz";
inline constexpr wchar_t kSarPackageFile[] = L"Firmware\\cvwwanConfig.flz";
inline constexpr wchar_t kFirmwareDataFolder[] = L"FwSwitchBin\\FirmwareData";
inline constexpr wchar_t kSarAntDataFolder[] = L"FwSwitchBin\\SarAntData";
inline constexpr wchar_t kFlashDataFolder[] = L"FwSwitchBin\\FlashData";
inline constexpr wchar_t kFlashXmlFile[] = L"FwSwitchBin\\FlashData\\download_agent\\flash.xml";

// installRoot() followed by a relative path, e.g. installPath(kFwPackageFile).
std::wstring installPath(const wchar_t* relative);
