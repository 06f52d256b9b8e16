#include "imagematch/paths/path_set.h"

#include "imagematch/text/text_rules.h"
#include "os/library.h"

namespace imagematch {

namespace {

// The folder part of a path, with its trailing separator; a path on the host side may use
// "/" where a Windows path has "\".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

PathSet pathSetFor(const std::string& executablePath) {
  PathSet paths;
  paths.programFolder = folderOf(executablePath);
  std::string trimmed = paths.programFolder;
  if (!trimmed.empty()) trimmed.pop_back();
  paths.installRoot = folderOf(trimmed);
  // An executable at the top of a drive has no parent folder; its own folder stands in.
  if (paths.installRoot.empty()) paths.installRoot = paths.programFolder;
  paths.switchFolder = paths.installRoot + "FwSwitchBin\\";
  paths.firmwareFolder = paths.installRoot + "Firmware\\";
  paths.flashFolder = paths.installRoot + "FwSwitchBin\\FlashData\\";
  paths.logFile = paths.programFolder + "ImageMatchLib.log";
  paths.esimUpdateTool = paths.installRoot + "eSIMFwUpdateBin\\eSIMUpdateTool.exe";
  paths.fsImageTool = paths.programFolder + "mkfs.jffs2.exe";
  return paths;
}

PathSet currentPathSet() { return pathSetFor(narrow(os::currentExecutablePath())); }

}  // namespace imagematch
