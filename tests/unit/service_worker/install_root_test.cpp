/*
 * Checks how the install root and a path's folder are taken from an executable path, for Windows
 * paths, host paths and bare names, plus the relative paths of the install's firmware and flash
 * data.
 */
#include "service/worker/install_root.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct InstallRootCase {
  const wchar_t* executable;
  const wchar_t* installRoot;
  const wchar_t* folder;
};

void PrintTo(const InstallRootCase& c, std::ostream* out) {
  // Characters at 0x80 or above print as '?', so case names stay ASCII.
  for (const wchar_t* p = c.executable; *p; ++p) *out << (*p < 0x80 ? static_cast<char>(*p) : '?');
}

class InstallRootFromPath : public testing::TestWithParam<InstallRootCase> {};

TEST_P(InstallRootFromPath, DropsFileNameAndLastFolder) {
  const InstallRootCase& c = GetParam();
  EXPECT_EQ(installRootFromExecutablePath(c.executable), std::wstring(c.installRoot));
  EXPECT_EQ(folderOfPath(c.executable), std::wstring(c.folder));
}

// A name with no separator, and the empty path, give empty strings for both.
INSTANTIATE_TEST_SUITE_P(
    Paths, InstallRootFromPath,
    testing::Values(
        InstallRootCase{L"C:\\Program Files\\Skerry\\install0\\bin\\SkerryService.exe",
                        L"C:\\Program Files\\Skerry\\install0\\",
                        L"C:\\Program Files\\Skerry\\install0\\bin"},
        InstallRootCase{L"C:\\Windows\\System32\\drivers\\SkerryService",
                        L"C:\\Windows\\System32\\", L"C:\\Windows\\System32\\drivers"},
        // Running out of folders stops at the drive's root.
        InstallRootCase{L"C:\\bin\\SkerryService.exe", L"C:\\", L"C:\\bin"},
        InstallRootCase{L"C:\\SkerryService.exe", L"C:\\", L"C:\\"},
        // A program outside the machine root keeps its host separators.
        InstallRootCase{L"/opt/skerry/bin/SkerryService", L"/opt/skerry/", L"/opt/skerry/bin"},
        InstallRootCase{L"/bin/SkerryService", L"/", L"/bin"},
        InstallRootCase{L"/SkerryService", L"/", L"/"},
        InstallRootCase{L"SkerryService.exe", L"", L""},
        InstallRootCase{L"", L"", L""},
        // Non-ASCII folder names pass through unchanged.
        InstallRootCase{L"D:\\Programme\\M\u00f6dem\\bin\\S.exe", L"D:\\Programme\\M\u00f6dem\\",
                        L"D:\\Programme\\M\u00f6dem\\bin"}));

TEST(InstallPaths, AreTheDocumentedFolders) {
  // These are relative paths with backslashes and no drive or leading separator.
  EXPECT_STREQ(kFwPackageFile, L"Firmware\\FwPackage.flz");
  EXPECT_STREQ(kSarPackageFile, L"Firmware\\cvwwanConfig.flz");
  EXPECT_STREQ(kFirmwareDataFolder, L"FwSwitchBin\\FirmwareData");
  EXPECT_STREQ(kSarAntDataFolder, L"FwSwitchBin\\SarAntData");
  EXPECT_STREQ(kFlashDataFolder, L"FwSwitchBin\\FlashData");
  EXPECT_STREQ(kFlashXmlFile, L"FwSwitchBin\\FlashData\\download_agent\\flash.xml");
}

}  // namespace
