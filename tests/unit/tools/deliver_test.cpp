// "skerry-machine deliver" and "bios-sar": the package lands whole where the service looks
// for it, then its flag is set; without an install root or a readable package nothing changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/file.h"
#include "os/registry.h"
#include "tests/support/machine_root.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using namespace skerry::test;

// The key the firmware verbs write their flag under; "NewFwPackage" and "NewFwPackage_Ext" both
// live here, so each firmware case can check that the other value is still absent.
constexpr const wchar_t* kWudf =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\WUDF\\Services\\FwUpdateDriver\\Parameters";
constexpr const wchar_t* kSarCfg = L"SYSTEM\\CurrentControlSet\\Control\\CvnConfigDriver";
constexpr const wchar_t* kWccd = L"SYSTEM\\CurrentControlSet\\Services\\WirelessCCD\\Parameters\\SARService";
constexpr const wchar_t* kInstallRoot = L"C:\\Program Files\\Skerry";
// The install root as a path inside the machine root; installed() and installedExists() put it in
// front of a relative path, so "Firmware/FwPackage.flz" becomes "drive_c/Program
// Files/Skerry/Firmware/FwPackage.flz" under the temporary root.
const std::string kInstallFolder = "drive_c/Program Files/Skerry/";

// The DWORD, or -1 when the key or value is missing.
long long flag(const wchar_t* key, const wchar_t* name) {
  os::RegistryKey handle;
  DWORD value = 0;
  // Any failure gives -1: a missing key, a missing value, or a value that cannot be read as a
  // DWORD. The long long return holds every DWORD as well as -1, so a stored 0 can be told apart
  // from no value.
  if (os::RegistryKey::open(os::RegRoot::LocalMachine, key, os::KEY_READ, handle) != ERROR_SUCCESS) return -1;
  if (handle.queryDword(name, value) != ERROR_SUCCESS) return -1;
  return value;
}

// Package bytes with zeros and every byte value, so a text-mode copy would show.
std::string packageBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Worked values: i=0 gives 7, i=1 gives 138, and i=2 gives 269 & 0xFF = 13. Since 131 is odd,
  // any 256 consecutive indices hit each byte value once, so every package of 256 bytes or more
  // contains 0x00, 0x0A and 0x0D.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return bytes;
}

class DeliverTest : public ::testing::Test {
 protected:
  std::wstring writePackage(const std::string& name, const std::string& bytes) {
    // Packages are written under "incoming/", outside the install folder, so the tool has to copy
    // them to reach the target.
    const std::string path = root_.hostPath("incoming/" + name);
    writeTextFile(path, bytes);
    return widen(path);
  }
  // Reads the whole installed file, as bytes, relative to the install folder.
  std::string installed(const std::string& relative) { return readTextFile(root_.hostPath(kInstallFolder + relative)); }
  bool installedExists(const std::string& relative) {
    return os::fileExists(widen(root_.hostPath(kInstallFolder + relative)));
  }

  TempMachineRoot root_;
};

TEST_F(DeliverTest, PackagesLandWholeThenTheirFlagIsSet) {
  struct Case {
    const char* name;
    std::vector<std::wstring> verb;
    std::string target;
    const wchar_t* key;
    const wchar_t* value;
    const wchar_t* untouched;  // a value of the same key that must not change
  };
  const Case cases[] = {
      {"firmware", {L"deliver", L"firmware"}, "Firmware/FwPackage.flz", kWudf, L"NewFwPackage", L"NewFwPackage_Ext"},
      {"firmware --ext", {L"deliver", L"firmware", L"--ext"}, "Firmware/FwPackage.flz", kWudf, L"NewFwPackage_Ext",
       L"NewFwPackage"},
      {"config", {L"deliver", L"config"}, "Firmware/cvwwanConfig.flz", kSarCfg, L"Config_Inst", L"NewFwPackage"},
      {"bios-sar package", {L"bios-sar", L"ready", L"--package"}, "bios_sar/bios_sar.flz", kWccd, L"BiosSarState",
       L"NewFwPackage"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two cases share kWudf. Without this delete, the "--ext" case would find
    // "NewFwPackage" still set by the case before it, and its untouched check would fail.
    os::RegistryKey::deleteTree(os::RegRoot::LocalMachine, c.key);  // the case before may have set it
    // Sizes run 200000, 200017, 200034, 200051. The first two cases install to the same target, so
    // a package left over from the case before would not compare equal.
    const std::string bytes = packageBytes(200000 + 17 * round++);
    std::vector<std::wstring> args = c.verb;
    args.push_back(writePackage(std::string(c.name) + ".flz", bytes));
    // Given explicitly because with no install root and no installed service the tool refuses to
    // run; the last failure test shows this.
    args.insert(args.end(), {L"--install-root", kInstallRoot});
    const ToolResult result = runTool(root_, args);
    EXPECT_EQ(0u, result.exitCode) << result.err;
    // Comparing with == inside EXPECT_TRUE means a mismatch prints only the message, not two
    // strings of about 200 KB.
    EXPECT_TRUE(installed(c.target) == bytes) << "the package differs from what was delivered";
    EXPECT_EQ(1, flag(c.key, c.value));
    EXPECT_EQ(-1, flag(c.key, c.untouched));
  }
}

TEST_F(DeliverTest, AnEarlierPackageIsReplacedWhole) {
  // The old package (500000 bytes) is larger than the new one (1234 bytes). A write that did not
  // truncate the target would leave old tail bytes behind and fail the equality check below.
  writeTextFile(root_.hostPath(kInstallFolder + "Firmware/FwPackage.flz"), std::string(500000, 'o'));
  const std::string bytes = packageBytes(1234);
  const ToolResult result =
      runTool(root_, {L"deliver", L"firmware", writePackage("new.flz", bytes), L"--install-root", kInstallRoot});
  EXPECT_EQ(0u, result.exitCode) << result.err;
  EXPECT_TRUE(installed("Firmware/FwPackage.flz") == bytes);
  std::vector<os::DirEntry> entries;
  // The Firmware folder may hold only the package itself, so a staging file left beside it is
  // caught here.
  ASSERT_EQ(ERROR_SUCCESS, os::listDirectory(widen(root_.hostPath(kInstallFolder + "Firmware")), entries));
  EXPECT_EQ(1u, entries.size()) << "a temporary file was left beside the package";
}

TEST_F(DeliverTest, TheInstalledServiceNamesTheInstallRoot) {
  // Registers a service whose binary sits under "C:\Program Files\Skerry\bin". The deliver call
  // below passes no --install-root, yet the package is expected under kInstallFolder, so the tool
  // must take the root from this service's path.
  const ToolResult created = runTool(
      root_, {L"sc", L"create", L"WWAN Skerry Service", L"binPath=", L"\"C:\\Program Files\\Skerry\\bin\\SkerryService\""});
  ASSERT_EQ(0u, created.exitCode) << created.out << created.err;
  const std::string bytes = packageBytes(4096);
  const ToolResult result = runTool(root_, {L"deliver", L"config", writePackage("config.flz", bytes)});
  EXPECT_EQ(0u, result.exitCode) << result.err;
  EXPECT_TRUE(installed("Firmware/cvwwanConfig.flz") == bytes);
  EXPECT_EQ(1, flag(kSarCfg, L"Config_Inst"));
}

TEST_F(DeliverTest, NothingChangesWithoutInstallRootOrReadablePackage) {
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    const char* message;
  };
  // A readable two-byte package, so the "no install root" cases fail over the root and not over
  // the file.
  const std::wstring package = writePackage("p.flz", "PK");
  const std::wstring missing = widen(root_.hostPath("incoming/missing.flz"));
  // The first and last cases lack --install-root and no service is created, so they expect "no
  // install root". A missing file and a folder given as the package both expect "cannot read".
  const Case cases[] = {
      {"no service installed", {L"deliver", L"firmware", package}, "no install root"},
      {"missing package", {L"deliver", L"firmware", missing, L"--install-root", kInstallRoot}, "cannot read"},
      {"a folder as package", {L"deliver", L"config", widen(root_.hostPath("incoming")), L"--install-root", kInstallRoot},
       "cannot read"},
      {"bios-sar without install root", {L"bios-sar", L"ready", L"--package", package}, "no install root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = runTool(root_, c.args);
    EXPECT_EQ(1u, result.exitCode);
    EXPECT_NE(std::string::npos, result.err.find(c.message)) << result.err;
    // The fixture root persists across iterations, so after every case nothing may exist: no
    // install folders and none of the three flags.
    EXPECT_FALSE(installedExists("Firmware"));
    EXPECT_FALSE(installedExists("bios_sar"));
    EXPECT_EQ(-1, flag(kWudf, L"NewFwPackage"));
    EXPECT_EQ(-1, flag(kSarCfg, L"Config_Inst"));
    EXPECT_EQ(-1, flag(kWccd, L"BiosSarState"));
  }
}

TEST_F(DeliverTest, BiosSarStatePublishesAnyState) {
  // The values include 0 and values other than 1, in descending order, so each run overwrites the
  // last. A stored 0 reads back as 0, not as the -1 that flag() gives for a missing value.
  for (DWORD state : {7u, 3u, 1u, 0u}) {
    const ToolResult result = runTool(root_, {L"bios-sar", L"state", std::to_wstring(state)});
    EXPECT_EQ(0u, result.exitCode) << result.err;
    EXPECT_EQ(state, flag(kWccd, L"BiosSarState"));
  }
  // A state that is not a number exits with 2, not with the 1 that the failed deliveries above
  // return.
  EXPECT_EQ(2u, runTool(root_, {L"bios-sar", L"state", L"ready"}).exitCode);
}

}  // namespace
