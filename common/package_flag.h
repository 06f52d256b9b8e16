#pragma once
// Codes of the package-flag registry values "NewFwPackage" and "Config_Inst" (the same codes
// for both), shared with the drivers that deliver the packages.
#include "common/win32_types.h"

enum PackageFlag : DWORD {
  PACKAGE_FLAG_NO_REQUEST = 0,
  PACKAGE_FLAG_NEW_PACKAGE = 1,         // set by the delivering driver
  PACKAGE_FLAG_FLASH_DECIDED = 2,       // the library decided to flash
  PACKAGE_FLAG_FLASH_STARTED = 3,
  PACKAGE_FLAG_NOTHING_TO_FLASH = 4,
  PACKAGE_FLAG_UPDATE_COMPLETE = 5,
  PACKAGE_FLAG_LOW_BATTERY_DEFERRED = 6,
  PACKAGE_FLAG_IMAGES_WRITTEN = 7,      // images written, the modem is coming back
};

inline constexpr DWORD kPackageFlagCount = 8;

// True for the codes that still ask for an update: 1, 2, 3 and 6. A flash that was decided or
// started but never completed (the service stopped, the PC lost power) must be tried again.
constexpr bool isPackageFlagPending(DWORD code) {
  return code == PACKAGE_FLAG_NEW_PACKAGE || code == PACKAGE_FLAG_FLASH_DECIDED ||
         code == PACKAGE_FLAG_FLASH_STARTED || code == PACKAGE_FLAG_LOW_BATTERY_DEFERRED;
}

// The code's name as text (L"PACKAGE_FLAG_NEW_PACKAGE", ...); L"UNKNOWN" for codes above 7.
// The text is static.
const wchar_t* packageFlagName(DWORD code);
