#pragma once
// Where the product lies once installed: the install root is the folder two levels above the
// service's program, with a trailing separator, and the packages the driver package delivers
// lie below it. The service computes its own from its path; the machine tools from the
// installed service's binary path.
#include <string>

// The program's path without its file name and its last folder, plus a trailing separator.
// The separator is a backslash, except for a host path ("/...", a program outside the machine
// root), which keeps "/". A path that runs out of folders stops at its root ("C:\prog" gives
// "C:\"); a path without any separator gives "".
std::wstring installRootFromExecutablePath(const std::wstring& executablePath);

// The folder that holds the file, without a trailing separator ("C:\x\bin\prog" gives
// "C:\x\bin"); "" for a path without any separator.
std::wstring folderOfPath(const std::wstring& path);

// Packages below the install root.
inline constexpr wchar_t kFwPackageFile[] = L"Firmware\\FwPackage.flz";
inline constexpr wchar_t kSarPackageFile[] = L"Firmware\\cvwwanConfig.flz";
inline constexpr wchar_t kBiosSarPackageFile[] = L"bios_sar\\bios_sar.flz";
