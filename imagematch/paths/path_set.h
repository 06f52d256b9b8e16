#pragma once
// The folder layout, derived from the full path of the host process's executable (not from
// the library's own file). Every folder ends with a backslash.
#include <string>

namespace imagematch {

struct PathSet {
  std::string programFolder;   // folder of the host executable
  std::string installRoot;     // parent of the program folder
  std::string switchFolder;    // install root + "FwSwitchBin\"
  std::string firmwareFolder;  // install root + "Firmware\"
  std::string flashFolder;     // install root + "FwSwitchBin\FlashData\"
  std::string logFile;         // program folder + "ImageMatchLib.log"
  std::string esimUpdateTool;  // install root + "eSIMFwUpdateBin\eSIMUpdateTool.exe"
  std::string fsImageTool;     // program folder + "mkfs.jffs2.exe"

  // Folders below the switch folder.
  std::string sarAntFolder() const { return switchFolder + "SarAntData\\"; }
  std::string sarAntBackupFolder() const { return switchFolder + "SarAntDatabk\\"; }
  std::string firmwareDataFolder() const { return switchFolder + "FirmwareData\\"; }
  std::string tempDataFolder() const { return switchFolder + "TempData\\"; }
  std::string biosSarFolder() const { return switchFolder + "BiosSarData\\"; }
};

PathSet pathSetFor(const std::string& executablePath);
// The layout of the running process.
PathSet currentPathSet();

}  // namespace imagematch
