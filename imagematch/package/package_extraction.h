#pragma once
// Unpacking the packages the driver package delivers (plain ZIP archives whatever their
// extension): the archive operations, the two layouts of "FwPackage.flz" and the run of the
// eSIM update tool. Extraction streams entry by entry through a fixed buffer, so memory does
// not grow with the package.
//
// Every extraction is all or nothing as far as the result goes: an entry whose name would
// leave the target (absolute, drive letter, a ".." component with either separator), an entry
// that fails its CRC or is cut short, or an archive that cannot be read fails the call; the
// file of a failed entry is removed, so a damaged archive never stages a truncated image.
// Entries already written before the failure stay (callers remove their target folder).
#include <string>

#include "imagematch/paths/path_set.h"

namespace imagematch {

// Logs "unzipFlzPackage enter" / "unzipFlzPackage end" and the layout. True when some entry
// name contains "FwPackage.zip" (the multiple layout); false for the single layout and for an
// archive that cannot be opened or listed ("GetZipItem fail.").
bool unzipFlzPackage(const std::string& archivePath);

// Writes every entry of the archive to destinationPrefix + entry name (the prefix is a folder
// ending in a backslash). A name ending in "/" makes a folder; missing parent folders are
// created; existing files are overwritten; nothing is removed. Unix permission bits of an
// entry are restored without setuid, setgid or sticky. False when the archive does not exist
// ("unZip file not exist."), cannot be opened or listed ("GetZipItem fail."), or any entry is
// refused or fails; true when every entry was written.
bool extract(const std::string& destinationPrefix, const std::string& archivePath);

// archive = archiveFolder + archiveName, target = targetFolder + targetName. A missing archive
// logs "Unzip Package not exist. %s" and fails. An existing target is removed first, the
// target and its parents are created, then the archive is extracted into target + "\".
// The extract result.
bool UnzipPackage(const std::string& archiveFolder, const std::string& archiveName,
                  const std::string& targetFolder, const std::string& targetName);

// Unpacks firmware folder + "FwPackage.flz" into the package data folder ("FirmwareData"),
// single or multiple layout, staging through "TempData" (which never survives the call).
// The multiple layout writes "eSIM_file_arrive" and may unpack "eSIMFwUpdate.zip" into
// install root + "eSIMFwUpdateBin" and run the eSIM update tool. True when the package data
// folder holds the unpacked package.
bool UnzipFwPackageFlz(const PathSet& paths);

// Runs install root + "eSIMFwUpdateBin\eSIMUpdateTool.exe" in the console user's session and
// waits for it (the tool reports through "eSIM_Update_Result", not its exit code). True when
// the tool started and ended within the wait; false when it is missing or did not run.
bool eSIMUpdate(const PathSet& paths);

}  // namespace imagematch
