#pragma once
// One machine root per test with an install at "C:\Program Files\Skerry\" (a folder name with
// a space), the library's log opened inside it, and helpers to place packages and look at
// what the library unpacked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imagematch/log/lib_log.h"
#include "imagematch/paths/path_set.h"
#include "imagematch/state/globals.h"
#include "os/file.h"
#include "tests/support/imagematch_harness.h"
#include "tests/support/machine_root.h"
#include "tests/support/package_builder.h"

namespace imagematch_packages_test {

namespace fs = std::filesystem;

class PackageMachine {
 public:
  PackageMachine()
      : paths(imagematch::pathSetFor("C:\\Program Files\\Skerry\\bin\\SkerryService.exe")),
        logHost_(machine_.hostPath("drive_c/imagematch-test/ImageMatchLib.log")) {
    imagematch::libLog().open("C:\\imagematch-test\\ImageMatchLib.log");
    resetGlobals();
  }
  ~PackageMachine() {
    imagematch::libLog().close();
    resetGlobals();
  }
  PackageMachine(const PackageMachine&) = delete;
  PackageMachine& operator=(const PackageMachine&) = delete;

  static void resetGlobals() {
    imagematch::g_strFlashTypes.clear();
    imagematch::g_bBurnPreloader = false;
    imagematch::g_iPackageType = 0;
  }

  // The host path of a Windows-style path of this machine.
  static std::string host(const std::string& windowsPath) { return os::hostPath(windowsPath); }
  std::string log() const { return skerry::test::readTextFile(logHost_); }
  bool logHas(const std::string& piece) const { return skerry::test::imagematch::hasLine(log(), piece); }
  // The log line holding the piece starts with the level's prefix.
  bool logHasAt(const std::string& prefix, const std::string& piece) const {
    for (const std::string& line : skerry::test::imagematch::linesWith(log(), piece))
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }

  std::string packageData() const { return host(paths.firmwareDataFolder()); }
  std::string tempData() const { return host(paths.tempDataFolder()); }
  std::string fwPackage() const { return host(paths.firmwareFolder + "FwPackage.flz"); }

  // Every file below a host folder, as relative names with "/", sorted.
  static std::vector<std::string> filesBelow(const std::string& hostFolder) {
    std::vector<std::string> names;
    if (!fs::exists(hostFolder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(hostFolder))
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), hostFolder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  skerry::test::TempMachineRoot machine_;

 public:
  const imagematch::PathSet paths;

 private:
  std::string logHost_;
};

}  // namespace imagematch_packages_test
