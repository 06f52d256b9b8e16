/*
 * Tests os::fileVersion, which scans a file's bytes for a marker followed by a four-part dotted
 * version and returns the parts as 16-bit numbers. Built programs and libraries, and an installed
 * copy reached by a Windows path, must carry 1.0.0.0. Synthetic files check absent or malformed
 * stamps, a false marker before the real one, and stamps split across the reader's 65536-byte
 * chunks.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "os/library.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"

namespace {

using skerry::test::TempMachineRoot;
using Version = std::array<std::uint16_t, 4>;

// Widens byte by byte, so it is right only for ASCII paths.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Put together at run time, like the reader does, so this test does not stamp itself.
std::string marker() { return std::string("@(#)Skerry") + "FileVersion "; }

TEST(FileVersion, BuiltProgramsAndLibrariesCarryTheProjectVersion) {
  TempMachineRoot machine;
  skerry::test::TempInstall install(machine, {"echo_args"});
  const std::wstring files[] = {
      wide(skerry::test::builtBinary("echo_args")),
      wide(skerry::test::builtBinary("skerry_test_library.so")),
      wide(skerry::test::builtBinary("test_os_library")),
      install.programDir() + L"\\echo_args",
  };
  for (const auto& file : files) {
    Version version{9, 9, 9, 9};
    EXPECT_EQ(os::fileVersion(file, version), ERROR_SUCCESS) << std::string(file.begin(), file.end());
    EXPECT_EQ(version, (Version{1, 0, 0, 0}));
  }
}

TEST(FileVersion, TheStampIsFoundWhereverItLies) {
  TempMachineRoot machine;
  // A bare marker, three parts or a part above 65535 are all ERROR_NOT_FOUND. After a marker
  // followed by "x" the scan moves on to the next marker. The marker is 22 bytes long: with 65536
  // - 7 filler bytes the chunk edge falls after "@(#)Ske", and with 65536 - 22 - 3 it falls after
  // "655" of the first number.
  struct Case {
    std::string content;
    DWORD expected;
    Version version;
  } cases[] = {
      {"plain text without a stamp", ERROR_NOT_FOUND, {}},
      {"", ERROR_NOT_FOUND, {}},
      {marker(), ERROR_NOT_FOUND, {}},
      {marker() + "1.2.3", ERROR_NOT_FOUND, {}},
      {marker() + "70000.0.0.0", ERROR_NOT_FOUND, {}},
      {marker() + "2.3.4.5", ERROR_SUCCESS, {2, 3, 4, 5}},
      {std::string("\0\0", 2) + marker() + "x" + marker() + "10.20.30.40\0", ERROR_SUCCESS, {10, 20, 30, 40}},
      // Across the reader's chunk boundary, the marker or the number cut in two.
      {std::string(65536 - 7, 'z') + marker() + "3.1.4.1", ERROR_SUCCESS, {3, 1, 4, 1}},
      {std::string(65536 - marker().size() - 3, 'z') + marker() + "65535.1.22.333", ERROR_SUCCESS, {65535, 1, 22, 333}},
      {std::string(200000, 'y') + marker() + "7.7.7.7", ERROR_SUCCESS, {7, 7, 7, 7}},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string name = "drive_c/file" + std::to_string(index++) + ".bin";
    skerry::test::writeTextFile(machine.hostPath(name), c.content);
    Version version{};
    // The reader is given the host path of each file, so host paths are accepted as well as
    // Windows ones.
    EXPECT_EQ(os::fileVersion(wide(machine.hostPath(name)), version), c.expected) << name;
    if (c.expected == ERROR_SUCCESS) {
      EXPECT_EQ(version, c.version) << name;
    }
  }
}

TEST(FileVersion, AMissingFileIsReportedAsSuch) {
  TempMachineRoot machine;
  Version version{};
  // A Windows path that maps to a missing host file is reported as ERROR_FILE_NOT_FOUND, not as a
  // missing stamp.
  EXPECT_EQ(os::fileVersion(L"C:\\windows\\System32\\missing.exe", version), ERROR_FILE_NOT_FOUND);
}

}  // namespace
