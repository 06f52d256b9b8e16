// Which preloader fits the PC's subsystem, and whether it must be burned.
#include <gtest/gtest.h>

#include "imagematch/preloader/preloader.h"
#include "imagematch/state/globals.h"
#include "selection_fixture.h"
#include "tests/support/imagematch_harness.h"

namespace selection_test {
namespace {

using skerry::test::imagematch::readHklmString;
using skerry::test::imagematch::setHklmString;

// Package subfolder that holds the candidate preloaders; run() names the same folder in the
// record's preloaderFolder.
constexpr const char* kFolder = "FwSwitchBin/FirmwareData/AP_X_preloader";

class Preloader : public SelectionTest {
 protected:
  // Writes each name into the preloader folder with content "content of <name>", sets the global
  // subsystem id, and returns IsFlashAPPreload's answer. The call uses a record naming that folder
  // and the given modem version, which defaults to MOLY.29.20.01, at or above the 29.19.07
  // threshold.
  int run(const std::string& subsys, const std::vector<std::string>& names, const std::string& modem = "MOLY.29.20.01") {
    for (const std::string& name : names) write(std::string(kFolder) + "/" + name, "content of " + name);
    // The empty .keep file makes sure FlashData exists before the call.
    write("FwSwitchBin/FlashData/.keep", "");
    imagematch::g_strSubsysID = subsys;
    imagematch::CarrierImageRecord record;
    record.preloaderFolder = "AP_X_preloader";
    return imagematch::IsFlashAPPreload(paths, record, paths.firmwareDataFolder() + "AP_X_preloader\\", modem);
  }
  // Content copied into FlashData under name, or "<absent>" if the call copied nothing there.
  std::string flashed(const std::string& name) const {
    return exists("FwSwitchBin/FlashData/" + name) ? skerry::test::readTextFile(host("FwSwitchBin/FlashData/" + name))
                                                   : "<absent>";
  }
};

// With subsystem 0A1B2C3D, the subsystem's own V07 file beats the base 3500_V01 file. It is copied
// under the fixed datacard preloader name, while the loader_ext image is copied under its own
// name. The stored version is the text after "AP_X_preloader_" without the extension, and the base
// file's version is logged as the backup.
TEST_F(Preloader, TheSubsystemsOwnPreloaderWinsOverTheBaseOne) {
  EXPECT_EQ(run("0A1B2C3D", {"AP_X_preloader_3500_V01.bin", "AP_X_preloader_0A1B2C3D_V07.bin",
                             "loader_ext-verified.img", "0A1B2C3D_notes.txt"}),
            1);
  EXPECT_EQ(flashed("preloader_k6880v1_mdot2_datacard.bin"), "content of AP_X_preloader_0A1B2C3D_V07.bin");
  EXPECT_EQ(flashed("loader_ext-verified.img"), "content of loader_ext-verified.img");
  EXPECT_EQ(readHklmString(kDriverKey, "preloader_ver"), "0A1B2C3D_V07");
  EXPECT_TRUE(imagematch::g_bBurnPreloader);
  // A name without "preloader_" gives no version.
  EXPECT_EQ(skerry::test::imagematch::linesWith(log(), "The Preloader Version of the Preloader directory is:").size(), 1u);
  EXPECT_TRUE(logHas("The Back Up Preloader Version of the Preloader version is: 3500_V01"));
}

// With an empty subsystem, only base-prefix names count. When there is none, the result is 0, the
// stored version is overwritten from "old" to "", nothing is burned and nothing is copied.
TEST_F(Preloader, AnEmptySubsystemMatchesOnlyTheBasePrefixes) {
  struct Case {
    const char* label;
    std::vector<std::string> names;
    int result;
    std::string version;
  } cases[] = {
      {"only a base preloader", {"AP_X_preloader_3501_V03.bin"}, 1, "3501_V03"},
      {"a subsystem preloader is no base one", {"AP_X_preloader_0A1B2C3D_V07.bin"}, 0, ""},
      {"no preloader at all", {"loader_ext-verified.img"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one fixture, so each restarts before writing its files.
    restart();
    setHklmString(kDriverKey, "preloader_ver", "old");
    EXPECT_EQ(run("", c.names), c.result);
    EXPECT_EQ(readHklmString(kDriverKey, "preloader_ver"), c.version);
    EXPECT_EQ(imagematch::g_bBurnPreloader, c.result == 1);
    EXPECT_EQ(flashed("preloader_k6880v1_mdot2_datacard.bin"),
              c.result == 1 ? "content of " + c.names.front() : "<absent>");
  }
}

// The stored version already equals the package's, but the modem's MOLY.29.19.06 is below
// 29.19.07. The stored value is therefore cleared, the preloader is copied again, and afterwards
// the registry holds 0A1B2C3D_V07 once more.
TEST_F(Preloader, AnOldModemVersionClearsTheStoredVersionSoThePreloaderIsBurned) {
  setHklmString(kDriverKey, "preloader_ver", "0A1B2C3D_V07");
  EXPECT_EQ(run("0A1B2C3D", {"AP_X_preloader_0A1B2C3D_V07.bin"}, "MOLY.29.19.06"), 1);
  EXPECT_TRUE(logHas("The Fw version is smaller than 29.19.07,the registry value of Preload Version needs to be cleared."));
  EXPECT_EQ(flashed("preloader_k6880v1_mdot2_datacard.bin"), "content of AP_X_preloader_0A1B2C3D_V07.bin");
  EXPECT_EQ(readHklmString(kDriverKey, "preloader_ver"), "0A1B2C3D_V07");
}

// The stored version differs from the file's only in letter case. With g_bModuleReplaced set, the
// log still says no copy is needed, yet the burn flag is set and the preloader is present in
// FlashData.
TEST_F(Preloader, AModuleReplacementBurnsTheSameVersionAgain) {
  setHklmString(kDriverKey, "preloader_ver", "0a1b2c3d_v07");
  imagematch::g_bModuleReplaced = true;
  EXPECT_EQ(run("0A1B2C3D", {"AP_X_preloader_0A1B2C3D_V07.bin"}), 1);
  EXPECT_TRUE(logHas("No need copy preloader file."));
  EXPECT_TRUE(imagematch::g_bBurnPreloader);
  EXPECT_EQ(flashed("preloader_k6880v1_mdot2_datacard.bin"), "content of AP_X_preloader_0A1B2C3D_V07.bin");
}

}  // namespace
}  // namespace selection_test
