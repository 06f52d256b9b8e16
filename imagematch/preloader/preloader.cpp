/*
 * Decides whether the preloader and loader_ext images must be flashed, and stages them in the
 * flash folder. IsFlashAPPreload first clears the stored version after a modem version that is
 * empty or below the threshold, or after an incomplete last flash. It then lists the preloader
 * folder and picks the version for the PC's subsystem or a base one. It copies the images when the
 * stored version differs or a module replacement or recovery forces it, and the found version is
 * stored for the next run.
 */
#include "imagematch/preloader/preloader.h"

#include <cstdint>
#include <vector>

#include "imagematch/files/file_helpers.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/registry/registry_access.h"
#include "imagematch/registry/registry_paths.h"
#include "imagematch/sar/wwan_config_id.h"
#include "imagematch/state/globals.h"
#include "imagematch/text/text_rules.h"
#include "os/file.h"

namespace imagematch {

namespace {

constexpr const char* kPreloaderMark = "preloader_";
constexpr const char* kLoaderExtMark = "loader_ext-verified";
constexpr const char* kBaseSubsystems[] = {"3500", "3501", "3550"};

// Names of the files of the folder and of its sub-folders (those whose names do not start with
// "."), in listing order.
void listFileNames(const std::string& folder, std::vector<std::string>& names) {
  std::vector<os::DirEntry> entries;
  if (os::listDirectory(wide(folder), entries) != ERROR_SUCCESS) return;
  for (const os::DirEntry& entry : entries) {
    const std::string name = narrow(entry.name);
    if (entry.isDirectory) {
      if (!name.empty() && name.front() != '.') listFileNames(joinPath(folder, name), names);
      continue;
    }
    names.push_back(name);
  }
}

bool lastFlashIncomplete(std::int32_t state) {
  // States 1 to 4, 7 and 8 count as an incomplete flash; any other value, including 0, is logged
  // as a successful one.
  return (state >= 1 && state <= 4) || state == 7 || state == 8;
}

void clearStoredVersion() {
  // An empty value is written rather than the value being deleted; the comparison below treats an
  // empty stored version as no match.
  if (SetRegKeyValueEx(kDriverKey, kPreloaderVersionValue, "") != 0)
    logDetail("Failed to clear the registry value of Preload Version.");
}

// Copies one loader image when its source exists; false only when it exists and the copy failed.
bool copyLoader(const std::string& source, const std::string& destination, const char* copyLine,
                const char* successLine, const char* errorLine) {
  // A missing source counts as success, so only an existing file that fails to copy reports false.
  if (!pathExists(source)) return true;
  logDetail("%s", destination.c_str());
  logDetail("%s", source.c_str());
  logDetail("%s", copyLine);
  if (os::copyFile(wide(source), wide(destination), true) != ERROR_SUCCESS) {
    logError("%s", errorLine);
    return false;
  }
  logDetail("%s", successLine);
  return true;
}

}  // namespace

std::string preloaderVersionOf(const std::string& fileName) {
  const std::size_t mark = fileName.find(kPreloaderMark);
  if (mark == std::string::npos) return std::string();
  const std::size_t start = mark + std::char_traits<char>::length(kPreloaderMark);
  const std::size_t dot = fileName.rfind('.');
  // For example "x_preloader_3500_V12.bin" gives "3500_V12"; in "preloader_.bin" the dot sits
  // right at the start, so the result is empty.
  if (dot == std::string::npos || dot <= start) return std::string();
  return fileName.substr(start, dot - start);
}

int IsFlashAPPreload(const PathSet& paths, const CarrierImageRecord& record, const std::string& preloaderFolder,
                     const std::string& modemVersion, bool* copyFailed) {
  logDetail("IsFlashAPPreload Enter");

  if (modemVersion.empty() || isVersionBelowTaSarThreshold(modemVersion)) {
    logDetail("The Fw version is smaller than 29.19.07,the registry value of Preload Version needs to be cleared.");
    clearStoredVersion();
  } else {
    std::int32_t state = 0;
    // When Flashstatus cannot be read, nothing is cleared and the stored version stays.
    if (GetRegKeyNumber(kServiceKey, "Flashstatus", state) == 0) {
      logDetail("The last FlashStatus  = %d", state);
      if (lastFlashIncomplete(state)) {
        logDetail("The last flashing didn't work successfully,the registry value of Preload Version needs to be cleared.");
        clearStoredVersion();
      } else {
        logDetail("The last flashing  work successfully.");
      }
    }
  }

  logDetail("Find File Enter.");
  std::vector<std::string> names;
  listFileNames(preloaderFolder, names);
  std::string loaderExtName;
  std::string version;
  std::string backupVersion;
  for (const std::string& name : names) {
    logDetail("The file name of the Preloader directory is: %s", name.c_str());
    // A loader_ext name is never a preloader candidate; when there are several, the last listed is
    // used.
    if (name.find(kLoaderExtMark) != std::string::npos) {
      loaderExtName = name;
      continue;
    }
    // Only preloader files carry a version; an empty subsystem ID matches no name.
    const std::string candidate = preloaderVersionOf(name);
    if (candidate.empty()) continue;
    // A name holding the subsystem ID gives the main version, later ones replacing earlier ones;
    // the base subsystems are tried only for names without it, and their version is used only when
    // no such name was found.
    if (!g_strSubsysID.empty() && name.find(g_strSubsysID) != std::string::npos) {
      version = candidate;
      logDetail("The Preloader Version of the Preloader directory is: %s", version.c_str());
      continue;
    }
    for (const char* base : kBaseSubsystems) {
      if (name.find(base) == std::string::npos) continue;
      backupVersion = candidate;
      logDetail("The Back Up Preloader Version of the Preloader version is: %s", backupVersion.c_str());
      break;
    }
  }
  if (version.empty()) version = backupVersion;

  int result = 0;
  if (!version.empty()) {
    std::string stored;
    GetRegKeyValue(kDriverKey, kPreloaderVersionValue, stored);
    logDetail("The Preloader Version of the Registry is: %s", stored.c_str());
    // On a match the copies staged by a former run are removed and the burn flag cleared, yet a
    // module replacement or recovery still forces the burn below.
    if (!stored.empty() && equalsIgnoreCase(stored, version)) {
      os::removeFile(wide(paths.flashFolder + kPreloaderTarget));
      os::removeFile(wide(paths.flashFolder + kLoaderExtTarget));
      g_bBurnPreloader = false;
      logDetail("No need copy preloader file.");
    }
    if (g_bBurnPreloader || g_bModuleReplaced || g_bFwRecovery) {
      g_bBurnPreloader = true;
      logDetail("The module replacement or FwRecovery or Preload version is different from that of the registry, "
                "and Preload needs to be burned.");
      // The source is built rather than taken from the listing: record folder "pl" and version
      // "3500_V12" give preloaderFolder + "pl_3500_V12.bin".
      bool copied = copyLoader(preloaderFolder + record.preloaderFolder + "_" + version + ".bin",
                               paths.flashFolder + kPreloaderTarget, "CopyToFlash PreloaderBin:",
                               "Copy preloader file success.", "Copy preloader file error");
      if (!loaderExtName.empty())
        copied = copyLoader(preloaderFolder + loaderExtName, paths.flashFolder + kLoaderExtTarget,
                            "CopyToFlash loader_ext-verified img:", "Copy loader_ext-verified img file success.",
                            "Copy loader_ext-verified img file error") && copied;
      if (!copied && copyFailed) *copyFailed = true;
    }
    // 1 whenever a version was found, whether or not a burn was needed or the copies succeeded.
    result = 1;
  }

  // The found version, empty when there is none, is stored even when nothing was copied, so the
  // next run compares against it.
  if (SetRegKeyValueEx(kDriverKey, kPreloaderVersionValue, version) != 0) logDetail("SetRegKeyValueEx failed.");
  if (version.empty()) g_bBurnPreloader = false;
  logDetail("IsFlashAPPreload done.");
  return result;
}

}  // namespace imagematch
