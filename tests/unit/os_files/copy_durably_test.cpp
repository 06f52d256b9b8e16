// os::copyFileDurably: a streamed copy that replaces the destination whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/file.h"
#include "tests/support/machine_root.h"

namespace {

namespace fs = std::filesystem;
using skerry::test::readTextFile;
using skerry::test::TempMachineRoot;
using skerry::test::writeTextFile;

std::vector<std::wstring> namesIn(const std::wstring& folder) {
  std::vector<os::DirEntry> entries;
  EXPECT_EQ(ERROR_SUCCESS, os::listDirectory(folder, entries));
  std::vector<std::wstring> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

// Bigger than the copy's buffer, and no repeating pattern a short copy could fake.
std::string largeContent() {
  std::string bytes;
  std::uint32_t state = 12345;
  for (int i = 0; i < 300000; ++i) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST(CopyFileDurably, CopiesWholeAndReplacesAnExistingDestinationWhole) {
  const struct {
    const char* name;
    std::string before;  // "" = no destination yet
    std::string source;
  } cases[] = {
      {"new_destination", "", "fresh content"},
      {"longer_destination_replaced", std::string(5000, 'x'), "short"},
      {"large_source", "old", largeContent()},
      {"empty_source", "something", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineRoot machine;
    writeTextFile(machine.hostPath("drive_c/in/source.bin"), c.source);
    if (!c.before.empty()) writeTextFile(machine.hostPath("drive_c/out/target.bin"), c.before);
    ASSERT_EQ(ERROR_SUCCESS, os::createDirectories(L"C:\\out"));
    ASSERT_EQ(ERROR_SUCCESS, os::copyFileDurably(L"C:\\in\\source.bin", L"C:\\out\\target.bin"));
    EXPECT_TRUE(readTextFile(machine.hostPath("drive_c/out/target.bin")) == c.source);
    EXPECT_TRUE(readTextFile(machine.hostPath("drive_c/in/source.bin")) == c.source);
    EXPECT_EQ(std::vector<std::wstring>{L"target.bin"}, namesIn(L"C:\\out")) << "no temporary left";
  }
}

TEST(CopyFileDurably, KeepsTheSourcePermissionBits) {
  TempMachineRoot machine;
  const std::string source = machine.hostPath("drive_c/tool");
  writeTextFile(source, "#!/bin/sh\n");
  fs::permissions(source, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_EQ(ERROR_SUCCESS, os::copyFileDurably(L"C:\\tool", L"C:\\tool-copy"));
  EXPECT_EQ(fs::status(machine.hostPath("drive_c/tool-copy")).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST(CopyFileDurably, FailuresLeaveTheDestinationUntouched) {
  TempMachineRoot machine;
  writeTextFile(machine.hostPath("drive_c/out/target.bin"), "precious");
  writeTextFile(machine.hostPath("drive_c/in/source.bin"), "new");
  ASSERT_EQ(ERROR_SUCCESS, os::createDirectories(L"C:\\in\\folder"));
  const struct {
    const char* name;
    const wchar_t* from;
    const wchar_t* to;
    DWORD expected;
  } cases[] = {
      {"missing_source", L"C:\\in\\missing.bin", L"C:\\out\\target.bin", ERROR_FILE_NOT_FOUND},
      {"source_folder_missing", L"C:\\nowhere\\source.bin", L"C:\\out\\target.bin", ERROR_FILE_NOT_FOUND},
      {"source_is_a_folder", L"C:\\in\\folder", L"C:\\out\\target.bin", ERROR_ACCESS_DENIED},
      {"destination_folder_missing", L"C:\\in\\source.bin", L"C:\\nowhere\\target.bin", ERROR_PATH_NOT_FOUND},
      {"destination_is_a_folder", L"C:\\in\\source.bin", L"C:\\in\\folder", ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, os::copyFileDurably(c.from, c.to));
    EXPECT_EQ("precious", readTextFile(machine.hostPath("drive_c/out/target.bin")));
    EXPECT_EQ(std::vector<std::wstring>{L"target.bin"}, namesIn(L"C:\\out"));
    EXPECT_EQ((std::vector<std::wstring>{L"folder", L"source.bin"}), namesIn(L"C:\\in"));
  }
}

TEST(CopyFileDurably, UnreadableSourceIsAccessDenied) {
  TempMachineRoot machine;
  const std::string source = machine.hostPath("drive_c/secret.bin");
  writeTextFile(source, "secret");
  writeTextFile(machine.hostPath("drive_c/target.bin"), "precious");
  fs::permissions(source, fs::perms::none);
  if (std::ifstream(source).is_open()) {
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
    GTEST_SKIP() << "this user reads files whatever their permissions (root)";
  }
  EXPECT_EQ(ERROR_ACCESS_DENIED, os::copyFileDurably(L"C:\\secret.bin", L"C:\\target.bin"));
  EXPECT_EQ("precious", readTextFile(machine.hostPath("drive_c/target.bin")));
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
}

// A source that opens but fails on read (on the host: /proc/self/mem, whose first page is never
// mapped), which even a privileged user meets: the copy stops and nothing is replaced.
TEST(CopyFileDurably, ReadFailureHalfwayLeavesTheDestinationUntouched) {
  TempMachineRoot machine;
  writeTextFile(machine.hostPath("drive_c/out/target.bin"), "precious");
  EXPECT_EQ(ERROR_READ_FAULT, os::copyFileDurably(L"/proc/self/mem", L"C:\\out\\target.bin"));
  EXPECT_EQ("precious", readTextFile(machine.hostPath("drive_c/out/target.bin")));
  EXPECT_EQ(std::vector<std::wstring>{L"target.bin"}, namesIn(L"C:\\out"));
}

}  // namespace
