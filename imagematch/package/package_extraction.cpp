#include "imagematch/package/package_extraction.h"

#include <minizip/unzip.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "imagematch/files/file_helpers.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/package/entry_names.h"
#include "imagematch/registry/registry_access.h"
#include "imagematch/registry/registry_paths.h"
#include "imagematch/text/text_rules.h"
#include "imagematch/tools/tool_runner.h"
#include "os/file.h"
#include "os/file_mode.h"
#include "os/session.h"

namespace imagematch {

namespace {

// One buffer per extraction: entries stream through it, so memory stays flat however large
// the package is.
constexpr std::size_t kCopyBufferBytes = 256 * 1024;
// Longest entry name accepted (bytes). Longer names are refused rather than cut.
constexpr std::size_t kMaxEntryName = 1024;
// Entries made on Unix keep their mode in the upper half of the external attributes.
constexpr unsigned kMadeByUnix = 3;
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixRegularFile = 0100000;
// What the library itself needs on every file it stages: read it, replace it, remove it.
constexpr std::uint32_t kOwnerReadWrite = 0600;

struct ZipCloser {
  void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

ZipHandle openArchive(const std::string& archivePath) {
  return ZipHandle(unzOpen64(os::hostPath(archivePath).c_str()));
}

struct EntryInfo {
  std::string name;
  unz_file_info64 info{};
};

// The current entry's name and header; false when the header cannot be read or the name does
// not fit (it is never cut).
bool currentEntry(void* zip, EntryInfo& entry) {
  char name[kMaxEntryName + 1] = {};
  if (unzGetCurrentFileInfo64(zip, &entry.info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  if (entry.info.size_filename > kMaxEntryName) return false;
  entry.name.assign(name, static_cast<std::size_t>(entry.info.size_filename));
  return true;
}

// Visits every entry in archive order; false when the listing breaks off or the visitor says
// stop.
template <typename Visit>
bool forEachEntry(void* zip, Visit&& visit) {
  int status = unzGoToFirstFile(zip);
  while (status == UNZ_OK) {
    EntryInfo entry;
    if (!currentEntry(zip, entry)) return false;
    if (!visit(entry)) return false;
    status = unzGoToNextFile(zip);
  }
  return status == UNZ_END_OF_LIST_OF_FILE;
}

// The Unix permission bits an entry carries, or 0 when it carries none (made elsewhere, or
// not a plain file).
std::uint32_t unixPermissionsOf(const unz_file_info64& info) {
  if ((info.version >> 8) != kMadeByUnix) return 0;
  const auto mode = static_cast<std::uint32_t>(info.external_fa >> 16);
  const std::uint32_t type = mode & kUnixTypeMask;
  if (type != 0 && type != kUnixRegularFile) return 0;
  return mode & os::kPermissionBits;
}

bool makeEntryFolder(const std::string& destination) {
  const DWORD status = os::createDirectories(wide(destination));
  return status == ERROR_SUCCESS || status == ERROR_ALREADY_EXISTS || os::directoryExists(wide(destination));
}

// Streams the current entry into its file. On any failure the partly written file is
// removed.
bool writeEntryFile(void* zip, const EntryInfo& entry, const std::string& destination, char* buffer) {
  const std::wstring target = wide(destination);
  makeFolders(destination);
  // Replace, never write through: an existing link at the name is removed, not followed.
  if (os::fileExists(target)) {
    if (os::directoryExists(target) && os::removeFile(target) != ERROR_SUCCESS) return false;
    if (os::fileExists(target) && os::removeFile(target) != ERROR_SUCCESS) return false;
  }
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;

  bool ok = true;
  std::uint64_t written = 0;
  {
    FileHandle out(std::fopen(os::hostPath(destination).c_str(), "wb"));
    if (!out) {
      unzCloseCurrentFile(zip);
      return false;
    }
    for (;;) {
      const int read = unzReadCurrentFile(zip, buffer, static_cast<unsigned>(kCopyBufferBytes));
      if (read < 0) {
        ok = false;
        break;
      }
      if (read == 0) break;
      if (std::fwrite(buffer, 1, static_cast<std::size_t>(read), out.get()) != static_cast<std::size_t>(read)) {
        ok = false;
        break;
      }
      written += static_cast<std::uint64_t>(read);
    }
    if (std::fflush(out.get()) != 0) ok = false;
    if (std::fclose(out.release()) != 0) ok = false;
  }
  // The CRC is checked by the close once the data was read to its end; data cut short ends
  // early without a CRC check, so the length is compared too.
  if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  if (written != entry.info.uncompressed_size) ok = false;

  if (!ok) {
    os::removeFile(target);
    return false;
  }
  if (const std::uint32_t mode = unixPermissionsOf(entry.info))
    os::setFilePermissions(target, mode | kOwnerReadWrite);
  return true;
}

}  // namespace

bool unzipFlzPackage(const std::string& archivePath) {
  logDetail("unzipFlzPackage enter");
  ZipHandle zip = openArchive(archivePath);
  bool multiple = false;
  if (!zip || !forEachEntry(zip.get(), [&](const EntryInfo& entry) {
        if (entry.name.find("FwPackage.zip") != std::string::npos) multiple = true;
        return true;
      })) {
    logError("GetZipItem fail.");
    return false;
  }
  logDetail(multiple ? "Multiple zip FwPackages" : "Single FwPackage");
  logDetail("unzipFlzPackage end");
  return multiple;
}

bool extract(const std::string& destinationPrefix, const std::string& archivePath) {
  if (!pathExists(archivePath)) {
    logError("unZip file not exist.");
    return false;
  }
  ZipHandle zip = openArchive(archivePath);
  if (!zip) {
    logError("GetZipItem fail.");
    return false;
  }

  // Every name is checked before anything is written: an archive that tries to leave its
  // target writes nothing at all.
  bool refused = false;
  if (!forEachEntry(zip.get(), [&](const EntryInfo& entry) {
        if (isSafeEntryName(entry.name) && (entry.info.flag & 1u) == 0) return true;
        logError("Unzip entry refused, outside the target or encrypted: %s", entry.name.c_str());
        refused = true;
        return false;
      })) {
    if (!refused) logError("GetZipItem fail.");
    return false;
  }

  const std::unique_ptr<char[]> buffer(new char[kCopyBufferBytes]);
  bool failed = false;
  const bool listed = forEachEntry(zip.get(), [&](const EntryInfo& entry) {
    const std::string destination = entryDestination(destinationPrefix, entry.name);
    const bool ok = isFolderEntry(entry.name) ? makeEntryFolder(destination)
                                              : writeEntryFile(zip.get(), entry, destination, buffer.get());
    if (!ok) {
      logError("Unzip entry failed: %s", entry.name.c_str());
      failed = true;
    }
    return ok;
  });
  if (!listed && !failed) logError("GetZipItem fail.");
  return listed && !failed;
}

bool UnzipPackage(const std::string& archiveFolder, const std::string& archiveName,
                  const std::string& targetFolder, const std::string& targetName) {
  const std::string archive = joinPath(archiveFolder, archiveName);
  const std::string target = joinPath(targetFolder, targetName);
  if (!pathExists(archive)) {
    logError("Unzip Package not exist. %s", archive.c_str());
    return false;
  }
  if (pathExists(target)) deleteFolder(target);
  const std::string prefix = withTrailingBackslash(target);
  makeFolders(prefix);
  return extract(prefix, archive);
}

namespace {

// The multiple layout: FwPackage.zip, FwPackage_V2.zip and maybe eSIMFwUpdate.zip, staged in
// TempData.
bool unzipMultiple(const PathSet& paths, const std::string& tempData) {
  logDetail("Unzip multiple FwPackage.flz begin");
  if (!UnzipPackage(paths.firmwareFolder, "FwPackage.flz", paths.switchFolder, "TempData")) {
    logError("Unzip FwPackage.flz error");
    return false;
  }
  logDetail("Unzip multiple FwPackage.flz end");
  SetRegKeyValueEx(kDriverKey, "eSIM_file_arrive", "2");

  if (pathExists(tempData + "eSIMFwUpdate.zip")) {
    logDetail("Unzip multiple eSIMFwUpddate.zip begin");
    if (!UnzipPackage(tempData, "eSIMFwUpdate.zip", paths.installRoot, "eSIMFwUpdateBin")) {
      logError("Unzip eSIMFwUpdate.zip error");
      deleteFolder(tempData);
      return false;
    }
    SetRegKeyValueEx(kDriverKey, "eSIM_file_arrive", "1");
    logDetail("Unzip multiple eSIMFwUpddate.zip end");
    eSIMUpdate(paths);
  }

  if (!pathExists(tempData + "FwPackage.zip")) {
    logError("FwPackage.zip not exist");
    deleteFolder(tempData);
    return false;
  }
  if (!UnzipPackage(tempData, "FwPackage.zip", paths.switchFolder, "FirmwareData")) {
    logError("FwPackage.zip unzip error");
    deleteFolder(tempData);
    return false;
  }

  if (!pathExists(tempData + "FwPackage_V2.zip")) {
    logError("FwPackage_V2.zip not exist");
    deleteFolder(tempData);
    return false;
  }
  if (!UnzipPackage(tempData, "FwPackage_V2.zip", paths.switchFolder, "FirmwareData")) {
    logError("FwPackage_V2.zip unzip error");
    deleteFolder(tempData);
    return false;
  }

  deleteFolder(tempData);
  logDetail("Unzip multiple FwPackage.flz end");
  return true;
}

bool unzipSingle(const PathSet& paths, const std::string& tempData) {
  logDetail("Unzip single FwPackage.flz begin");
  if (!UnzipPackage(paths.firmwareFolder, "FwPackage.flz", paths.switchFolder, "TempData")) {
    logError("Unzip FwPackage.flz error");
    // Whatever the failed unpack staged is not kept either.
    if (pathExists(tempData)) deleteFolder(tempData);
    return false;
  }
  if (pathExists(tempData + "FwPackage_V2.zip")) {
    if (!UnzipPackage(tempData, "FwPackage_V2.zip", paths.switchFolder, "FirmwareData")) {
      logError("FwPackage_V2.zip unzip error");
      deleteFolder(tempData);
      return false;
    }
  } else {
    logError("FwPackage_V2.zip not exist");
    if (!UnzipPackage(paths.firmwareFolder, "FwPackage.flz", paths.switchFolder, "FirmwareData")) {
      logError("Unzip FwPacakge.flz error ");
      deleteFolder(tempData);
      return false;
    }
  }
  deleteFolder(tempData);
  logDetail("Unzip single FwPackage.flz end");
  return true;
}

}  // namespace

bool UnzipFwPackageFlz(const PathSet& paths) {
  logDetail("UnzipFwPackageFlz enter.");
  const std::string packageData = paths.firmwareDataFolder();
  const std::string tempData = paths.tempDataFolder();
  if (pathExists(packageData)) deleteFolder(packageData);

  const bool multiple = unzipFlzPackage(joinPath(paths.firmwareFolder, "FwPackage.flz"));
  const bool ok = multiple ? unzipMultiple(paths, tempData) : unzipSingle(paths, tempData);
  // The staging folder never survives a call, whichever way it ended.
  if (pathExists(tempData)) deleteFolder(tempData);
  if (ok) logDetail("UnzipFwPackageFlz end.");
  return ok;
}

bool eSIMUpdate(const PathSet& paths) {
  logDetail("eSIMUpdate enter.");
  if (!pathExists(paths.esimUpdateTool)) {
    logError("eSIMUpdateTool not exist");
    logDetail("eSIMUpdate end.");
    return false;
  }
  logDetail("SessionID=%lu", static_cast<unsigned long>(os::activeConsoleSessionId()));
  DWORD exitCode = 0;
  const bool ran = runToolInUserSession(paths.esimUpdateTool, {}, &exitCode);
  // The tool reports through "eSIM_Update_Result"; its exit code is only recorded here.
  if (ran) logDetail("eSIMUpdateTool exit code = %lu", static_cast<unsigned long>(exitCode));
  logDetail("eSIMUpdate end.");
  return ran;
}

}  // namespace imagematch
