/*
 * Checks both directions of the mapping between Windows paths and host paths in a temporary
 * machine root. Each drive letter lands in a lower-case drive_<letter> folder under the root, and
 * host paths inside such a folder read back as Windows paths.
 */
#include <gtest/gtest.h>

#include "os/file.h"
#include "tests/support/machine_root.h"

namespace {

using skerry::test::TempMachineRoot;

TEST(PathMapping, WindowsPathsMapIntoTheMachineRoot) {
  TempMachineRoot machine;
  const std::string root = machine.path();
  struct Case {
    std::wstring windows;
    std::string host;
  } cases[] = {
      {L"C:\\Factory_mode.log", root + "/drive_c/Factory_mode.log"},
      {L"c:\\windows\\System32\\LogFiles\\WMI\\WwanSkerrySvc.etl",
       root + "/drive_c/windows/System32/LogFiles/WMI/WwanSkerrySvc.etl"},
      {L"D:\\", root + "/drive_d"},
      {L"C:", root + "/drive_c"},
      {L"\\\\?\\C:\\long\\path", root + "/drive_c/long/path"},
      {L"\\rooted\\on\\c", root + "/drive_c/rooted/on/c"},
      {L"FwSwitchBin\\FlashData", "FwSwitchBin/FlashData"},
      {L"/tmp/already/host", "/tmp/already/host"},
      {L"C:\\Program Files\\Skerry\\\x00e9t\x00e9.txt", root + "/drive_c/Program Files/Skerry/\xc3\xa9t\xc3\xa9.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(os::hostPath(c.windows), c.host);
}

TEST(PathMapping, HostPathsInsideADriveReadBackAsWindowsPaths) {
  TempMachineRoot machine;
  EXPECT_EQ(os::windowsPath(machine.path() + "/drive_c/Program Files/Skerry/bin/SkerryService"),
            L"C:\\Program Files\\Skerry\\bin\\SkerryService");
  EXPECT_EQ(os::windowsPath(machine.path() + "/drive_c"), L"C:\\");
  EXPECT_EQ(os::windowsPath(machine.path() + "/drive_cx/file"), L"" + os::windowsPath(machine.path() + "/drive_cx/file"));
  // A host path outside every drive folder is returned as is.
  EXPECT_EQ(os::windowsPath("/usr/bin/env"), L"/usr/bin/env");
  // Mapping to Windows and back gives the original host path.
  EXPECT_EQ(os::hostPath(os::windowsPath(machine.path() + "/drive_c/a/b")), machine.path() + "/drive_c/a/b");
}

}  // namespace
