/*
 * pathSetFor takes the host executable's path. Its folder is the program folder and that folder's
 * parent is the install root; every other folder and tool is a fixed name below one of the two.
 */
#include <gtest/gtest.h>

#include "imagematch/paths/path_set.h"

namespace {

using imagematch::pathSetFor;

TEST(PathSet, EveryFolderFollowsFromTheHostExecutable) {
  const auto paths = pathSetFor("C:\\Program Files\\Skerry\\bin\\SkerryService.exe");
  EXPECT_EQ(paths.programFolder, "C:\\Program Files\\Skerry\\bin\\");
  EXPECT_EQ(paths.installRoot, "C:\\Program Files\\Skerry\\");
  EXPECT_EQ(paths.switchFolder, "C:\\Program Files\\Skerry\\FwSwitchBin\\");
  EXPECT_EQ(paths.firmwareFolder, "C:\\Program Files\\Skerry\\Firmware\\");
  EXPECT_EQ(paths.flashFolder, "C:\\Program Files\\Skerry\\FwSwitchBin\\FlashData\\");
  EXPECT_EQ(paths.logFile, "C:\\Program Files\\Skerry\\bin\\ImageMatchLib.log");
  EXPECT_EQ(paths.esimUpdateTool, "C:\\Program Files\\Skerry\\eSIMFwUpdateBin\\eSIMUpdateTool.exe");
  EXPECT_EQ(paths.fsImageTool, "C:\\Program Files\\Skerry\\bin\\mkfs.jffs2.exe");
  EXPECT_EQ(paths.sarAntFolder(), "C:\\Program Files\\Skerry\\FwSwitchBin\\SarAntData\\");
  EXPECT_EQ(paths.biosSarFolder(), "C:\\Program Files\\Skerry\\FwSwitchBin\\BiosSarData\\");
}

// A path with forward slashes still splits at its separators, but the appended parts keep
// backslashes. For a program at the drive root, the install root stays the drive root.
TEST(PathSet, HostPathsAndTopLevelProgramsStillGiveFolders) {
  const auto host = pathSetFor("/opt/skerry/bin/host");
  EXPECT_EQ(host.programFolder, "/opt/skerry/bin/");
  EXPECT_EQ(host.installRoot, "/opt/skerry/");
  EXPECT_EQ(host.flashFolder, "/opt/skerry/FwSwitchBin\\FlashData\\");
  const auto top = pathSetFor("C:\\host.exe");
  EXPECT_EQ(top.programFolder, "C:\\");
  EXPECT_EQ(top.installRoot, "C:\\");
}

}  // namespace
