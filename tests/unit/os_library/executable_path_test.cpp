/*
 * Checks how a program learns its own path. A helper installed into the machine root must see
 * Windows-style program and module paths under C:\Program Files\Skerry, while this test binary,
 * built outside the root, sees its host path. modulePathOf maps a code address to the file it
 * belongs to.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/file.h"
#include "os/library.h"
#include "os/process.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"

namespace {

using skerry::test::TempInstall;
using skerry::test::TempMachineRoot;

// Gives an address inside this executable's own code for modulePathOf to look up.
void localFunction() {}

// The two wide texts report_exe_path wrote: its program path and its module path.
std::pair<std::wstring, std::wstring> readReport(const std::string& hostFile) {
  const std::string bytes = skerry::test::readTextFile(hostFile);
  // The byte count is divided down to whole wchar_t units; any bytes left over at the end are
  // dropped.
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(wchar_t)),
            reinterpret_cast<char*>(text.data()));
  auto split = text.find(L'\0');
  // With no NUL separator there is no second text, and both paths come back empty.
  if (split == std::wstring::npos) return {};
  std::wstring second = text.substr(split + 1);
  // A single trailing terminator after the module path is stripped so it does not take part in the
  // comparison.
  if (!second.empty() && second.back() == L'\0') second.pop_back();
  return {text.substr(0, split), second};
}

TEST(ExecutablePath, AProgramInsideTheMachineRootSeesAWindowsPath) {
  TempMachineRoot machine;
  TempInstall install(machine, {"report_exe_path"});
  const std::string report = machine.hostPath("report.bin");
  os::ProcessStartInfo info;
  info.path = install.programDir() + L"\\report_exe_path";
  // The host path is widened byte by byte, which keeps it intact only for ASCII paths.
  info.arguments = {std::wstring(report.begin(), report.end())};
  os::Process process;
  ASSERT_EQ(os::Process::start(info, process), ERROR_SUCCESS);
  ASSERT_EQ(process.wait(10000), WAIT_OBJECT_0);
  // Starting at 1 means an exitCode call that never writes the value cannot pass as a clean exit
  // 0.
  DWORD code = 1;
  EXPECT_EQ(process.exitCode(code), ERROR_SUCCESS);
  EXPECT_EQ(code, 0u);

  auto [programPath, modulePath] = readReport(report);
  EXPECT_EQ(programPath, install.programDir() + L"\\report_exe_path");
  // rfind at position 0 checks only that the path starts with the installed program folder.
  EXPECT_EQ(programPath.rfind(L"C:\\Program Files\\Skerry\\", 0), 0u);
  EXPECT_EQ(modulePath, programPath);
}

TEST(ExecutablePath, ThisProgramOutsideTheMachineRootKeepsItsHostPath) {
  TempMachineRoot machine;
  const std::string self = skerry::test::builtBinary("test_os_library");
  EXPECT_EQ(os::currentExecutablePath(), std::wstring(self.begin(), self.end()));
  EXPECT_EQ(os::modulePathOf(reinterpret_cast<const void*>(&localFunction)), os::currentExecutablePath());
  // A null address belongs to no module and gives an empty path.
  EXPECT_EQ(os::modulePathOf(nullptr), L"");
}

}  // namespace
