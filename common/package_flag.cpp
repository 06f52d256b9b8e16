/*
 * Turns a package-flag code into its trace name by indexing a static table laid out in the enum's
 * order.
 */
#include "common/package_flag.h"

namespace {

constexpr const wchar_t* kNames[kPackageFlagCount] = {
    L"PACKAGE_FLAG_NO_REQUEST",        L"PACKAGE_FLAG_NEW_PACKAGE",
    L"PACKAGE_FLAG_FLASH_DECIDED",     L"PACKAGE_FLAG_FLASH_STARTED",
    L"PACKAGE_FLAG_NOTHING_TO_FLASH",  L"PACKAGE_FLAG_UPDATE_COMPLETE",
    L"PACKAGE_FLAG_LOW_BATTERY_DEFERRED", L"PACKAGE_FLAG_IMAGES_WRITTEN",
};

}  // namespace

const wchar_t* packageFlagName(DWORD code) {
  // Strict less-than, since kPackageFlagCount equals the table's eight entries.
  return code < kPackageFlagCount ? kNames[code] : L"UNKNOWN";
}
