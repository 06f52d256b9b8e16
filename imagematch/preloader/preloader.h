#pragma once
// Whether the boot loaders next to the AP image must be flashed: the preloader that fits the
// PC's subsystem, its version against the one stored at the last flash ("preloader_ver"),
// and the state the last flash ended in.
#include <string>

#include "imagematch/description/package_description.h"
#include "imagematch/paths/path_set.h"

namespace imagematch {

inline constexpr const char* kPreloaderTarget = "preloader_k6880v1_mdot2_datacard.bin";
inline constexpr const char* kLoaderExtTarget = "loader_ext-verified.img";
inline constexpr const char* kPreloaderVersionValue = "preloader_ver";

// The version of a preloader file name: after the first "preloader_", before the last ".".
// Empty when the name has no "preloader_" or no "." after it.
std::string preloaderVersionOf(const std::string& fileName);

// 1 when a preloader version was found and handled (copied when it must be burned), 0 when the
// folder holds no usable preloader. `preloaderFolder` ends with a backslash. Sets or clears
// g_bBurnPreloader. *copyFailed is set when a loader image that exists could not be copied.
int IsFlashAPPreload(const PathSet& paths, const CarrierImageRecord& record, const std::string& preloaderFolder,
                     const std::string& modemVersion, bool* copyFailed = nullptr);

}  // namespace imagematch
