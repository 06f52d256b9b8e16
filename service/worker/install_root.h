#pragma once
// The install root: the folder two levels above the service executable, with a trailing
// separator. Every package, extraction and flash-data path of the service is built from it.
#include <string>

#include "common/install_layout.h"

// The install root, wide and as UTF-8 (the host's ANSI code page). Filled once by
// initInstallRoot(), which the worker's constructor calls; read-only afterwards. Code that may
// run before the worker exists reads installRoot() instead.
extern std::wstring g_wstrInstallRoot;
extern std::string g_strInstallRoot;

// Computes the install root from the running executable on the first call (thread-safe) and
// fills the two globals; later calls return the stored value.
const std::wstring& initInstallRoot();
inline const std::wstring& installRoot() { return initInstallRoot(); }

// Paths below the install root (the packages' in common/install_layout.h).
inline constexpr wchar_t kFirmwareDataFolder[] = L"FwSwitchBin\\FirmwareData";
inline constexpr wchar_t kSarAntDataFolder[] = L"FwSwitchBin\\SarAntData";
inline constexpr wchar_t kFlashDataFolder[] = L"FwSwitchBin\\FlashData";
inline constexpr wchar_t kFlashXmlFile[] = L"FwSwitchBin\\FlashData\\download_agent\\flash.xml";

// installRoot() followed by a relative path, e.g. installPath(kFwPackageFile).
std::wstring installPath(const wchar_t* relative);
