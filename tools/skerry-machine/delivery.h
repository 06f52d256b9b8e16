#pragma once
// What the package delivery commands ("deliver", "bios-sar") share: where the product is
// installed, putting a package in place whole, and raising a flag value the way the drivers
// of the modem's driver package do.
#include <string>

#include "common/delivery_keys.h"
#include "common/win32_types.h"
#include "tools/skerry-machine/subcommand.h"

namespace skerry::machine::delivery {

// The installed service whose folder receives the packages.
inline constexpr const wchar_t* kServiceName = L"WWAN Skerry Service";

// The install root with its trailing separator: `given` when not empty, else two levels above
// the program of the installed service's binary path. False with a message when there is none.
bool resolveInstallRoot(const std::wstring& given, std::wstring& installRoot, std::wstring& error);

// `installRoot` + `relative` ("Firmware\\FwPackage.flz"), with the separator the root uses.
std::wstring underInstallRoot(const std::wstring& installRoot, const std::wstring& relative);

// Checks that `file` can be read before anything is changed; false with a message.
bool checkReadable(const std::wstring& file, std::wstring& error);

// Copies `from` to `to` (folders created) so that `to` is the old file or the whole new one,
// also across a crash. ERROR_SUCCESS or the failing step's code.
DWORD placePackage(const std::wstring& from, const std::wstring& to);

// Creates the HKLM key when missing, writes the DWORD and flushes the key.
DWORD setFlag(const std::wstring& key, const std::wstring& name, DWORD value);

}  // namespace skerry::machine::delivery
