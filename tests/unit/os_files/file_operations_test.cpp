#include <gtest/gtest.h>

#include "os/file.h"
#include "tests/support/machine_root.h"

namespace {

using skerry::test::TempMachineRoot;

TEST(FileOperations, ReplaceAtomicallyWritesAndReplaces) {
  TempMachineRoot machine;
  ASSERT_EQ(os::createDirectories(L"C:\\data"), ERROR_SUCCESS);
  // The first call creates the file and the second overwrites it. Afterwards C:\data must hold
  // only value.txt, with the 11 bytes of "new content", so whatever temporary the replacement used
  // is gone.
  ASSERT_EQ(os::replaceFileAtomically(L"C:\\data\\value.txt", "old"), ERROR_SUCCESS);
  ASSERT_EQ(os::replaceFileAtomically(L"C:\\data\\value.txt", "new content"), ERROR_SUCCESS);
  std::string bytes;
  ASSERT_EQ(os::readFile(L"C:\\data\\value.txt", bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, "new content");
  std::vector<os::DirEntry> entries;
  ASSERT_EQ(os::listDirectory(L"C:\\data", entries), ERROR_SUCCESS);
  ASSERT_EQ(entries.size(), 1u) << "no temporary file is left behind";
  EXPECT_EQ(entries[0].name, L"value.txt");
  EXPECT_EQ(entries[0].size, 11u);
}

TEST(FileOperations, InfoOfFilesFoldersAndMissingPaths) {
  TempMachineRoot machine;
  skerry::test::writeTextFile(machine.hostPath("drive_c/pkg/FwPackage.flz"), "0123456789");
  os::FileInfo file = os::fileInfo(L"C:\\pkg\\FwPackage.flz");
  EXPECT_TRUE(file.exists);
  EXPECT_FALSE(file.isDirectory);
  EXPECT_EQ(file.size, 10u);
  // The time must be recent (above 1600000000 Unix seconds) and the two time fields must agree.
  // Dividing the 100-ns tick count by 10,000,000 gives whole seconds, and subtracting the fixed
  // offset must land on the same second as lastWriteUnixSeconds.
  EXPECT_GT(file.lastWriteUnixSeconds, 1600000000);
  EXPECT_EQ(file.lastWriteFileTime / 10000000ULL - 11644473600ULL,
            static_cast<std::uint64_t>(file.lastWriteUnixSeconds));

  EXPECT_TRUE(os::directoryExists(L"C:\\pkg"));
  // directoryExists is false for an existing plain file, not only for a missing path.
  EXPECT_FALSE(os::directoryExists(L"C:\\pkg\\FwPackage.flz"));
  EXPECT_FALSE(os::fileExists(L"C:\\missing"));
  EXPECT_FALSE(os::fileInfo(L"C:\\missing").exists);
}

TEST(FileOperations, ErrorsAreWin32Codes) {
  TempMachineRoot machine;
  std::vector<os::DirEntry> entries;
  std::string bytes;
  // Missing paths give different codes by operation: listing a folder gives ERROR_PATH_NOT_FOUND,
  // while reading, removing, removeTree and copying give ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(os::listDirectory(L"C:\\none", entries), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(os::readFile(L"C:\\none.txt", bytes), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(os::removeFile(L"C:\\none.txt"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(os::removeTree(L"C:\\none"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(os::copyFile(L"C:\\none.txt", L"C:\\b.txt", true), ERROR_FILE_NOT_FOUND);
  skerry::test::writeTextFile(machine.hostPath("drive_c/a.txt"), "a");
  // Listing a path that is a file, not a folder, gives ERROR_DIRECTORY.
  EXPECT_EQ(os::listDirectory(L"C:\\a.txt", entries), ERROR_DIRECTORY);
  skerry::test::writeTextFile(machine.hostPath("drive_c/b.txt"), "b");
  // The third argument decides whether an existing destination may be overwritten. false refuses
  // with ERROR_FILE_EXISTS and leaves b.txt alone; true replaces its content with a.txt's.
  EXPECT_EQ(os::copyFile(L"C:\\a.txt", L"C:\\b.txt", false), ERROR_FILE_EXISTS);
  EXPECT_EQ(os::copyFile(L"C:\\a.txt", L"C:\\b.txt", true), ERROR_SUCCESS);
  EXPECT_EQ(skerry::test::readTextFile(machine.hostPath("drive_c/b.txt")), "a");
}

TEST(FileOperations, RemoveTreeAndMove) {
  TempMachineRoot machine;
  skerry::test::writeTextFile(machine.hostPath("drive_c/t/x/y/z.bin"), "z");
  ASSERT_EQ(os::moveFile(L"C:\\t\\x\\y\\z.bin", L"C:\\t\\moved.bin"), ERROR_SUCCESS);
  EXPECT_TRUE(os::fileExists(L"C:\\t\\moved.bin"));
  // C:\t still holds moved.bin and the emptied x\y folders, so removeDirectory refuses it while
  // removeTree deletes the whole tree.
  EXPECT_EQ(os::removeDirectory(L"C:\\t"), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(os::removeTree(L"C:\\t"), ERROR_SUCCESS);
  EXPECT_FALSE(os::fileExists(L"C:\\t"));
}

}  // namespace
