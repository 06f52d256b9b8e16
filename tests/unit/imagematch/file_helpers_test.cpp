/*
 * Tests the file helpers against a temporary machine root in which "C:\" paths map to a drive_c
 * folder on the host, with log output captured in process. makeFolders creates parent folders, and
 * deleteFolder removes a tree and logs each subfolder. CopyFileInDir copies a tree from source to
 * destination. fileExistsLogged reports whether a path exists and logs the system error for a
 * missing one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "imagematch/files/file_helpers.h"
#include "in_process_log.h"
#include "tests/support/imagematch_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace imagematch;
using imagematch_test::InProcessLog;
using skerry::test::readTextFile;
using skerry::test::TempMachineRoot;
using skerry::test::writeTextFile;
using skerry::test::imagematch::hasLine;

TEST(MakeFolders, CreatesEveryLevelUpToTheLastSeparator) {
  TempMachineRoot machine;
  // Both separators are accepted, and the part after the final separator is taken as a file name,
  // so only a, b and c are created.
  makeFolders("C:\\a\\b/c\\file.txt");
  EXPECT_TRUE(fs::is_directory(machine.hostPath("drive_c/a/b/c")));
  EXPECT_FALSE(fs::exists(machine.hostPath("drive_c/a/b/c/file.txt")));
  // A trailing separator makes every part a folder.
  makeFolders("C:\\a\\b\\d\\");
  EXPECT_TRUE(fs::is_directory(machine.hostPath("drive_c/a/b/d")));
  makeFolders("C:\\a\\b\\d\\");  // existing levels are fine
  EXPECT_TRUE(fs::is_directory(machine.hostPath("drive_c/a/b/d")));
}

TEST(DeleteFolder, RemovesNestedContentAndLogsEachSubFolder) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  writeTextFile(machine.hostPath("drive_c/flash/a.img"), "a");
  writeTextFile(machine.hostPath("drive_c/flash/sub/b.img"), "b");
  writeTextFile(machine.hostPath("drive_c/flash/sub/deeper/c.img"), "c");
  EXPECT_TRUE(deleteFolder("C:\\flash\\"));
  EXPECT_FALSE(fs::exists(machine.hostPath("drive_c/flash")));
  // Both nested subfolders appear in the log as backslash paths.
  EXPECT_TRUE(hasLine(log.text(), "C:\\flash\\sub"));
  EXPECT_TRUE(hasLine(log.text(), "C:\\flash\\sub\\deeper"));
}

TEST(DeleteFolder, AMissingFolderIsReportedAsNotRemoved) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  EXPECT_FALSE(deleteFolder("C:\\nothing"));
  EXPECT_TRUE(hasLine(log.text(), "Delete dir failed, C:\\nothing"));
}

TEST(DeleteFolder, ALinkToAFolderIsRemovedWithoutEmptyingItsTarget) {
  TempMachineRoot machine;
  writeTextFile(machine.hostPath("drive_c/keep/precious.txt"), "keep");
  fs::create_directories(machine.hostPath("drive_c/flash"));
  // The link inside flash points at keep. Removal must delete the link itself and leave
  // precious.txt intact.
  fs::create_directory_symlink(machine.hostPath("drive_c/keep"), machine.hostPath("drive_c/flash/link"));
  EXPECT_TRUE(deleteFolder("C:\\flash"));
  EXPECT_FALSE(fs::exists(machine.hostPath("drive_c/flash")));
  EXPECT_EQ(readTextFile(machine.hostPath("drive_c/keep/precious.txt")), "keep");
}

TEST(CopyFileInDir, ReproducesNestedFoldersAndOverwrites) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  writeTextFile(machine.hostPath("drive_c/src/top.bin"), "top");
  writeTextFile(machine.hostPath("drive_c/src/da/one.bin"), "one");
  writeTextFile(machine.hostPath("drive_c/src/da/inner/two.bin"), "two");
  writeTextFile(machine.hostPath("drive_c/dst/top.bin"), "old");
  // The destination comes first and the source second, and the existing dst/top.bin holding "old"
  // is replaced.
  EXPECT_TRUE(CopyFileInDir("C:\\dst", "C:\\src"));
  EXPECT_EQ(readTextFile(machine.hostPath("drive_c/dst/top.bin")), "top");
  EXPECT_EQ(readTextFile(machine.hostPath("drive_c/dst/da/one.bin")), "one");
  EXPECT_EQ(readTextFile(machine.hostPath("drive_c/dst/da/inner/two.bin")), "two");
  EXPECT_TRUE(hasLine(log.text(), "CopyFileInDir enter. Source Dir = C:\\src, Dest Dir = C:\\dst"));
  EXPECT_TRUE(hasLine(log.text(), "C:\\src\\da\\inner\\two.bin"));
}

TEST(CopyFileInDir, EmptyPathsOrAMissingSourceFail) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  EXPECT_FALSE(CopyFileInDir("", "C:\\src"));
  EXPECT_FALSE(CopyFileInDir("C:\\dst", ""));
  // Each empty argument fails, and the failure is logged at error level.
  EXPECT_TRUE(hasLine(log.text(), "[ERROR]  ") && hasLine(log.text(), "CopyFileInDir failed."));
  EXPECT_FALSE(CopyFileInDir("C:\\dst", "C:\\missing"));
}

TEST(CopyFileInDir, AFileThatCannotBeCopiedIsLoggedTheCopyGoesOnAndTheCopyFails) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  writeTextFile(machine.hostPath("drive_c/src/a.bin"), "a");
  writeTextFile(machine.hostPath("drive_c/src/b.bin"), "b");
  // A folder named a.bin blocks that one copy. b.bin is still copied, but the call returns false.
  fs::create_directories(machine.hostPath("drive_c/dst/a.bin"));  // a folder stands where a.bin goes
  EXPECT_FALSE(CopyFileInDir("C:\\dst", "C:\\src"));
  EXPECT_TRUE(hasLine(log.text(), "CopyFile faild"));
  EXPECT_EQ(readTextFile(machine.hostPath("drive_c/dst/b.bin")), "b");
}

TEST(FileExists, AMissingPathIsLoggedWithItsSystemErrorCode) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  writeTextFile(machine.hostPath("drive_c/here/file.xml"), "x");
  EXPECT_TRUE(fileExistsLogged("C:\\here\\file.xml"));
  EXPECT_TRUE(fileExistsLogged("C:\\here"));
  EXPECT_FALSE(fileExistsLogged("C:\\here\\missing.xml"));
  EXPECT_FALSE(fileExistsLogged("C:\\nowhere\\missing.xml"));
  // Error 2 is logged when the folder exists but the file does not, and 3 when the folder itself
  // is missing.
  EXPECT_TRUE(hasLine(log.text(), "C:\\here\\missing.xml file is not exist error=2"));
  EXPECT_TRUE(hasLine(log.text(), "C:\\nowhere\\missing.xml file is not exist error=3"));
}

}  // namespace
