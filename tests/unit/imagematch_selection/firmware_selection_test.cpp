// The firmware branch of the flash decision, end to end on packages built by code: which
// images land in the flash folder, how the scatter file marks them, what the registry keeps
// and what the log says.
#include <gtest/gtest.h>

#include "selection_fixture.h"
#include "tests/support/imagematch_harness.h"
#include "tests/support/imagematch_tables.h"
#include "common/text_conversion.h"
#include "imagematch/state/globals.h"
#include "os/pci.h"

namespace selection_test {
namespace {

using namespace skerry::test::imagematch;

// The standard template's partitions, marked for the given types.
std::map<std::string, std::string> expectedFlags(const std::set<std::string>& types, bool burnPreloader) {
  auto flag = [&](const std::string& type) { return types.count(type) ? "true" : "false"; };
  // Maps each partition of the standard template to the type that turns it on: SYS0 to SYS4 to AP,
  // SYS5 to MD, SYS6 to OP_OTA, SYS7 to OEM_OTA, SYS8 to DEV_OTA and SYS30 to BIOS_OTA.
  std::map<std::string, std::string> flags = {
      {"SYS0", flag("AP")},     {"SYS1", flag("AP")},     {"SYS2", flag("AP")},      {"SYS3", flag("AP")},
      {"SYS4", flag("AP")},     {"SYS5", flag("MD")},     {"SYS6", flag("OP_OTA")},  {"SYS7", flag("OEM_OTA")},
      {"SYS8", flag("DEV_OTA")}, {"SYS30", flag("BIOS_OTA")},
  };
  // Without preloader burning, SYS0 to SYS2 stay false even when AP is listed; ({"AP"}, false)
  // leaves only SYS3 and SYS4 true.
  if (!burnPreloader) flags["SYS0"] = flags["SYS1"] = flags["SYS2"] = "false";
  return flags;
}

const std::set<std::string> kApFiles = {"boot.img", "system.img"};
// kApFiles are the AP folder's images; kAllImages are the images of a full update, without the
// preloader and the loaders.
const std::set<std::string> kAllImages = {"boot.img", "system.img", "md1img.img", "OP_OTA.img", "OEM_OTA.img"};

// Takes a by value, so the caller's set is left unchanged.
std::set<std::string> plus(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

StandardPackage standardPackage() {
  StandardPackage package;
  package.subsysId = kSubsys;
  return package;
}

// The package with a preloader of this PC's subsystem next to the AP image.
FwPackageContent withSubsystemPreloader(FwPackageContent content, const std::string& version) {
  content.files.push_back(
      zipFile("AP_AP.1.0_preloader/AP_AP.1.0_preloader_" + std::string(kSubsys) + "_" + version + ".bin", "PRELOADER " + version));
  return content;
}

// A record for which every image of the standard package is what the modem carries.
RecordFields equalRecord(std::int32_t mode) {
  // AP.1.0, MD.1.0, OEM.1.0 and OP.1.0 are the standard package's versions, so only the mode and
  // whatever a test overrides can trigger a copy.
  RecordFields fields;
  fields.fwMode = mode;
  fields.ap = "AP.1.0";
  fields.modem = "MD.1.0";
  fields.oem = "OEM.1.0";
  fields.op = "OP.1.0";
  return fields;
}

TEST_F(SelectionTest, AnUpdateCopiesEveryChangedImageWithThePreloaderOfTheSubsystem) {
  FwPackage package;
  package.v2 = withSubsystemPreloader(standardPackage().content(), "V02");
  writeFwPackage(package);
  addModemDevice(kSubsys);
  RecordFields fields;
  fields.fwMode = 1;
  fields.modem = "MOLY.29.20.01";  // at or above 29.19.07: the stored preloader version is kept
  // Read back in the log as the last FlashStatus; 6 counts here as a completed flash.
  setHklmDword(kServiceKey, "Flashstatus", 6);

  EXPECT_TRUE(decide(fields.record()));

  // A mode-1 update with nothing stored takes every image plus the subsystem's preloader and
  // loader_ext-verified, and the copied preloader is the V02 one.
  EXPECT_EQ(flashFiles(), withAssembly(plus(kAllImages, {"preloader_k6880v1_mdot2_datacard.bin", "loader_ext-verified.img"})));
  EXPECT_EQ(skerry::test::readTextFile(host("FwSwitchBin/FlashData/preloader_k6880v1_mdot2_datacard.bin")), "PRELOADER V02");
  EXPECT_EQ(scatterFlags(), expectedFlags({"AP", "MD", "OP_OTA", "OEM_OTA"}, true));
  EXPECT_EQ(readHklmString(kDriverKey, "IMEINum"), fields.imei);
  EXPECT_EQ(readHklmString(kDriverKey, "SubsysID"), kSubsys);
  EXPECT_EQ(readHklmString(kDriverKey, "preloader_ver"), std::string(kSubsys) + "_V02");
  EXPECT_TRUE(logHas("Set IMEINum to register."));
  EXPECT_TRUE(logHas("FwPackageInfo.xml find the specified subsysID, subsysID = 0A1B2C3D!"));
  EXPECT_TRUE(logHas("The last FlashStatus  = 6"));
  EXPECT_TRUE(logHas("The Preloader Version of the Preloader directory is: 0A1B2C3D_V02"));
  EXPECT_TRUE(logHas("Copy preloader file success."));
  EXPECT_TRUE(logHas("Copy loader_ext-verified img file success."));
  // The type list is logged in the order the images were taken, OEM_OTA first.
  EXPECT_TRUE(logHas("Type: ;OEM_OTA;;AP;;MD;;OP_OTA;"));
  EXPECT_TRUE(logHas("Copy download agent ok"));
  EXPECT_TRUE(logHas("IsFwUpdateCheck return true."));
  // The temporary folder of the unpack must be gone once the decision returns.
  EXPECT_FALSE(exists("FwSwitchBin/TempData"));
}

// Same preloader version as stored: burned again only when the last flash did not complete.
class StoredPreloader : public SelectionTest {
 protected:
  // preloader_ver already equals the package's V02, so only lastFlashState decides whether the
  // loaders are burned.
  void run(DWORD lastFlashState, bool burned) {
    stage(withSubsystemPreloader(standardPackage().content(), "V02"));
    setHklmString(kDriverKey, "preloader_ver", std::string(kSubsys) + "_V02");
    setHklmDword(kServiceKey, "Flashstatus", lastFlashState);
    setHklmString(kDriverKey, "IMEINum", "860000000000001");
    addModemDevice(kSubsys);
    RecordFields fields = equalRecord(2);
    // AP.0.9 and MOLY.29.20.01 differ from AP.1.0 and MD.1.0, so the AP files and md1img are
    // copied; OEM and OP match and stay out.
    fields.ap = "AP.0.9";
    fields.modem = "MOLY.29.20.01";

    EXPECT_TRUE(decide(fields.record()));

    std::set<std::string> expected = plus(kApFiles, {"md1img.img"});
    // The loaders join the flash set only when burned, and expectedFlags toggles SYS0 to SYS2 to
    // match.
    if (burned) expected.insert({"preloader_k6880v1_mdot2_datacard.bin", "loader_ext-verified.img"});
    EXPECT_EQ(flashFiles(), withAssembly(expected));
    EXPECT_EQ(scatterFlags(), expectedFlags({"AP", "MD"}, burned));
    // The stored version reads back unchanged after either outcome.
    EXPECT_EQ(readHklmString(kDriverKey, "preloader_ver"), std::string(kSubsys) + "_V02");
    EXPECT_EQ(logHas("No need copy preloader file."), !burned);
    EXPECT_EQ(logHas("The last flashing didn't work successfully,the registry value of Preload Version needs to be cleared."),
              burned);
    EXPECT_TRUE(logHas("The last FlashStatus  = " + std::to_string(lastFlashState)));
  }
};

TEST_F(StoredPreloader, AfterACompletedFlashTheLoadersStayOut) { run(6, false); }
// State 6 counts as a completed flash, while state 4 makes the loaders burn again.
TEST_F(StoredPreloader, AfterAFlashThatEndedInState4TheyAreBurnedAgain) { run(4, true); }

TEST_F(SelectionTest, EqualVersionsCopyNothingAndRemoveTheFlashFolder) {
  stage(standardPackage().content());
  setHklmString(kDriverKey, "IMEINum", "860000000000001");
  addModemDevice(kSubsys);

  // With every version equal and the IMEI matching, decide returns false and no flash folder
  // remains, yet SubsysID is still written.
  EXPECT_FALSE(decide(equalRecord(2).record()));

  EXPECT_EQ(flashFiles(), std::nullopt);
  EXPECT_TRUE(logHas("Current IMEI equql Reg IMEI."));
  EXPECT_TRUE(logHas("OEM_OTA version equal"));
  EXPECT_TRUE(logHas("AP version equal"));
  EXPECT_TRUE(logHas("Modem version equal"));
  EXPECT_TRUE(logHas("OP_OTA version equal"));
  EXPECT_TRUE(logHas("Package not copy to FlashData"));
  EXPECT_TRUE(logHas("IsFwUpdateCheck return false."));
  EXPECT_EQ(readHklmString(kDriverKey, "SubsysID"), kSubsys);
}

TEST_F(SelectionTest, AnEmptyImeiWithoutVersionsRecoversEvenInSwitchMode) {
  stage(standardPackage().content());
  addModemDevice(kSubsys);
  RecordFields fields = equalRecord(2);
  // An empty IMEI with empty AP and modem versions starts recovery even in mode 2. Afterwards
  // IMEINum and SubsysID are left unwritten and preloader_ver is set to "".
  fields.imei = "";
  fields.ap = "";
  fields.modem = "";
  // The record's FFFFFFFF is not used; the log shows the device's 0A1B2C3D instead.
  fields.subsys = "FFFFFFFF";

  EXPECT_TRUE(decide(fields.record()));

  // The package has no preloader of this subsystem: the loaders stay out of the flash.
  EXPECT_EQ(flashFiles(), withAssembly(plus(kApFiles, {"md1img.img"})));
  EXPECT_EQ(scatterFlags(), expectedFlags({"AP", "MD"}, false));
  EXPECT_TRUE(logHas("Current IMEI Is Null."));
  EXPECT_TRUE(logHas("g_bFwRecovery Is true."));
  EXPECT_TRUE(logHas("Subsysid of DM = 0A1B2C3D"));
  EXPECT_TRUE(logHas("Recovery Flash Data begin"));
  EXPECT_TRUE(logHas("OEM_OTA version equal"));
  EXPECT_EQ(readHklmString(kDriverKey, "IMEINum"), std::nullopt);
  EXPECT_EQ(readHklmString(kDriverKey, "SubsysID"), std::nullopt);
  EXPECT_EQ(readHklmString(kDriverKey, "preloader_ver"), "");
}

TEST_F(SelectionTest, ASubsystemThatDiffersFromThePciDeviceForcesRecovery) {
  stage(standardPackage().content());
  setHklmString(kDriverKey, "IMEINum", "860000000000001");
  // The device reports 0A1B9999 while the record's nvm value is 0A1B2C3D; this mismatch alone
  // starts recovery.
  addModemDevice("0A1B9999");

  EXPECT_TRUE(decide(equalRecord(2).record()));

  // Recovery copies the AP image whatever its version; the rest is equal.
  EXPECT_EQ(flashFiles(), withAssembly(kApFiles));
  EXPECT_EQ(scatterFlags(), expectedFlags({"AP"}, false));
  EXPECT_TRUE(logHas("Subsysid of DM = 0A1B9999"));
  EXPECT_TRUE(logHas("Subsysid of nvm = 0A1B2C3D"));
  EXPECT_TRUE(logHas("Recovery Flash Data begin"));
  EXPECT_EQ(readHklmString(kDriverKey, "SubsysID"), kSubsys);
}

TEST_F(SelectionTest, ForceCopiesEqualImagesOnlyInUpdateMode) {
  struct Case {
    std::int32_t mode;
    bool flashed;
  } cases[] = {{1, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each mode gets a fresh machine, so the ini and the registry do not leak between cases.
    restart();
    FwPackage package;
    package.v2 = standardPackage().content();
    writeFwPackage(package);
    stage(standardPackage().content());
    // The value Force is logged in lower case. It makes mode 1 take every image despite equal
    // versions, while mode 2 still copies nothing.
    write("bin/FwUpdate.ini", "[BASE_CONFIG]\r\nFwUpdateOption = Force\r\n");
    setHklmString(kDriverKey, "IMEINum", "860000000000001");
    addModemDevice(kSubsys);

    EXPECT_EQ(decide(equalRecord(c.mode).record()), c.flashed);

    EXPECT_TRUE(logHas("[GetCfgFwUpdateOption] Get FwUpdateOption Configuration Done: force"));
    if (c.flashed) {
      EXPECT_EQ(flashFiles(), withAssembly(kAllImages));
      EXPECT_EQ(scatterFlags(), expectedFlags({"AP", "MD", "OP_OTA", "OEM_OTA"}, false));
    } else {
      EXPECT_EQ(flashFiles(), std::nullopt);
      EXPECT_TRUE(logHas("OEM_OTA version equal"));
      EXPECT_TRUE(logHas("AP version equal"));
    }
  }
}

TEST_F(SelectionTest, SwitchWithAutoModeZeroCopiesNothing) {
  stage(standardPackage().content());
  setHklmString(kDriverKey, "IMEINum", "860000000000001");
  addModemDevice(kSubsys);
  RecordFields fields = equalRecord(2);
  fields.ap = "AP.0.9";
  // In switch mode, AutoMode 0 blocks the switch before any copy, even though AP differs.
  fields.autoMode = 0;

  EXPECT_FALSE(decide(fields.record()));

  EXPECT_EQ(flashFiles(), std::nullopt);
  EXPECT_TRUE(logHas("FwSwitch enter."));
  EXPECT_TRUE(logHas("Prohibit Switch(AutoMode=0)"));
  EXPECT_FALSE(logHas("CopyToFlash AP"));
  EXPECT_TRUE(logHas("IsFwUpdateCheck return false."));
}

TEST_F(SelectionTest, TheSimGateStopsAnUpdateWithoutSim) {
  struct Case {
    const char* label;
    const char* ini;       // ChkUpdateNeedSIMEnable in FwUpdate.ini, nullptr: none
    const char* registry;  // the driver key's value, nullptr: none
    std::int32_t mode;
    bool blocked;
  } cases[] = {
      {"registry 1", nullptr, "1", 2, true},
      {"ini 1 before registry 0", "1", "0", 2, true},
      {"ini of two characters: the registry decides", "11", "0", 2, false},
      {"recovery is never gated", nullptr, "1", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    stage(standardPackage().content());
    if (c.ini) write("bin/FwUpdate.ini", std::string("[BASE_CONFIG]\nChkUpdateNeedSIMEnable=") + c.ini + "\n");
    if (c.registry) setHklmString(kDriverKey, "ChkUpdateNeedSIMEnable", c.registry);
    setHklmString(kDriverKey, "IMEINum", "860000000000001");
    addModemDevice(kSubsys);
    RecordFields fields = equalRecord(c.mode);
    fields.ap = "AP.0.9";
    // Empty MCC and MNC stand for no SIM; with LockMode 1, that brings the SIM check into play.
    fields.mcc = "";
    fields.mnc = "";
    FwUpdateInfo record = fields.record();
    record.LockMode = 1;  // the carrier does not come from the SIM

    EXPECT_EQ(decide(record), !c.blocked);

    EXPECT_EQ(logHas("SIM card is needed, can not fwupdate this time."), c.blocked);
    EXPECT_EQ(logHas("No need update fw, skip to next step!"), c.blocked);
    if (c.blocked) {
      EXPECT_EQ(flashFiles(), std::nullopt);
    } else {
      // When the update is let through, only the AP image, older at AP.0.9, is copied.
      EXPECT_EQ(flashFiles(), withAssembly(kApFiles));
    }
  }
}

TEST_F(SelectionTest, TheOobeGateWaitsForTheEndOfSetup) {
  struct Case {
    const char* enable;
    const char* imageState;
    bool blocked;
  } cases[] = {
      {"1", "IMAGE_STATE_UNDEPLOYABLE", true},
      {"1", "IMAGE_STATE_COMPLETE", false},
      {"1", nullptr, false},
      {"0", "IMAGE_STATE_UNDEPLOYABLE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.enable) + " " + (c.imageState ? c.imageState : "-"));
    restart();
    stage(standardPackage().content());
    setHklmString(kDriverKey, "OOBE_Mode_Enable", c.enable);
    if (c.imageState)
      setHklmString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\State", "ImageState", c.imageState);
    setHklmString(kDriverKey, "IMEINum", "860000000000001");
    addModemDevice(kSubsys);
    RecordFields fields = equalRecord(2);
    fields.ap = "AP.0.9";

    EXPECT_EQ(decide(fields.record()), !c.blocked);

    EXPECT_EQ(logHas("Windows is not OOBE mode, skip fwupdate this time."), c.blocked);
    EXPECT_EQ(flashFiles(), c.blocked ? std::nullopt : std::optional(withAssembly(kApFiles)));
  }
}

TEST_F(SelectionTest, TheMultipleLayoutFlashesTheCurrentPackageWithOrWithoutEsimFirmware) {
  // Both runs flash the V2 package; the legacy package with AP.0.1 must not remain in
  // FirmwareData. The eSIM flag becomes 1 only when the eSIM archive is present.
  for (const bool withEsim : {false, true}) {
    SCOPED_TRACE(withEsim);
    restart();
    FwPackage package;
    package.layout = FwLayout::Multiple;
    package.v2 = standardPackage().content();
    StandardPackage older = standardPackage();
    older.apVer = "AP.0.1";
    package.legacy = older.content();
    if (withEsim) package.esim = std::vector<ZipEntry>{zipFile("eSIMUpdateTool.exe", "tool")};
    writeFwPackage(package);
    addModemDevice(kSubsys);
    RecordFields fields;
    fields.fwMode = 1;

    EXPECT_TRUE(decide(fields.record()));

    EXPECT_EQ(flashFiles(), withAssembly(kAllImages));
    EXPECT_TRUE(exists("FwSwitchBin/FirmwareData/AP_AP.1.0"));
    EXPECT_FALSE(exists("FwSwitchBin/FirmwareData/AP_AP.0.1"));
    EXPECT_FALSE(exists("FwSwitchBin/TempData"));
    EXPECT_EQ(readHklmString(kDriverKey, "eSIM_file_arrive"), withEsim ? "1" : "2");
    EXPECT_EQ(exists("eSIMFwUpdateBin/eSIMUpdateTool.exe"), withEsim);
    EXPECT_TRUE(logHas("Multiple zip FwPackages"));
    EXPECT_EQ(logHas("eSIMUpdate enter."), withEsim);
    EXPECT_TRUE(logHas("IsFwUpdateCheck return true."));
  }
}

TEST_F(SelectionTest, RollbackRestoresTheBackupAndForcesTheOemImage) {
  struct Case {
    const char* label;
    bool withFolder;
    bool withBackup;
    // Mode 4 is rollback. Whichever of FirmwareData and FirmwareDatabk exists is used, the backup
    // wins when both exist, and the flash always holds just the OEM image.
    bool flashed;
  } cases[] = {
      {"both: the backup replaces the folder", true, true, true},
      {"only the backup", false, true, true},
      {"only the folder", true, false, true},
      {"neither", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    StandardPackage newer = standardPackage();
    newer.apVer = "AP.2.0";
    // When a backup exists, the folder is staged with AP.2.0, so a missing AP_AP.2.0 afterwards
    // proves that the backup replaced the folder.
    if (c.withFolder) stage(c.withBackup ? newer.content() : standardPackage().content());
    if (c.withBackup) stage(standardPackage().content(), "FwSwitchBin/FirmwareDatabk");
    setHklmString(kDriverKey, "IMEINum", "860000000000001");
    addModemDevice(kSubsys);

    EXPECT_EQ(decide(equalRecord(4).record()), c.flashed);

    // The backup folder is gone in every case, including the one that fails.
    EXPECT_FALSE(exists("FwSwitchBin/FirmwareDatabk"));
    if (c.flashed) {
      EXPECT_TRUE(exists("FwSwitchBin/FirmwareData/AP_AP.1.0"));
      EXPECT_FALSE(exists("FwSwitchBin/FirmwareData/AP_AP.2.0"));
      EXPECT_EQ(flashFiles(), withAssembly({"OEM_OTA.img"}));
      // Only OEM_OTA is listed, so SYS7 alone turns on whatever the preloader setting is.
      EXPECT_EQ(scatterFlags(), expectedFlags({"OEM_OTA"}, true));
      EXPECT_TRUE(logHas("Rollback Flash Data begin"));
    } else {
      EXPECT_EQ(flashFiles(), std::nullopt);
      EXPECT_TRUE(errorLogged("FirmwareData and FirmwareDatabk dir no exist,exit"));
    }
  }
}

TEST_F(SelectionTest, AFailedCopyNeverLeavesAPartialSetToFlash) {
  struct Case {
    const char* label;
    const char* missing;  // a package file left out, nullptr: none
    bool clash;           // the AP folder holds a folder where an MD image goes
    const char* errorPiece;
  } cases[] = {
      {"AP folder missing", "AP_AP.1.0", false, "FwSwitchBin\\FirmwareData\\AP_AP.1.0"},
      {"OP image missing", "OP_default.img", false, "FwSwitchBin\\FirmwareData\\OP_default.img"},
      {"OEM image missing", "OEM_default.img", false, "FwSwitchBin\\FirmwareData\\OEM_default.img"},
      {"an MD file that cannot be copied", nullptr, true, "CopyFile faild"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    FwPackageContent content = standardPackage().content();
    if (c.missing) {
      // A prefix match: leaving out "AP_AP.1.0" also drops the AP_AP.1.0_preloader folder.
      std::erase_if(content.files, [&](const ZipEntry& entry) { return entry.name.rfind(c.missing, 0) == 0; });
    }
    // A file below md1img.img makes the unpack create md1img.img as a folder, so copying the MD
    // image onto it fails.
    if (c.clash) content.files.push_back(zipFile("AP_AP.1.0/md1img.img/readme.txt", "not an image"));
    stage(content);
    setHklmString(kDriverKey, "IMEINum", "860000000000001");
    addModemDevice(kSubsys);
    RecordFields fields;
    fields.fwMode = 2;

    EXPECT_FALSE(decide(fields.record()));

    // Any copy failure must remove the flash folder entirely, and the scatter step is never
    // reached.
    EXPECT_EQ(flashFiles(), std::nullopt);
    EXPECT_TRUE(errorLogged(c.errorPiece));
    EXPECT_TRUE(logHas("IsFwUpdateCheck return false."));
    EXPECT_FALSE(logHas("modify scatter begin"));
  }
}

TEST_F(SelectionTest, AMissingScatterTemplateMeansNoFlash) {
  FwPackageContent content = standardPackage().content();
  // Without scatter_demo.xml, ModifyScatter fails, so the decision gives no flash folder.
  content.scatter.reset();
  stage(content);
  setHklmString(kDriverKey, "IMEINum", "860000000000001");
  addModemDevice(kSubsys);
  RecordFields fields;
  fields.fwMode = 2;

  EXPECT_FALSE(decide(fields.record()));

  EXPECT_EQ(flashFiles(), std::nullopt);
  EXPECT_TRUE(logHas("Scatter_demo.xml not exist"));
  EXPECT_TRUE(logHas("IsFwUpdateCheck return false."));
}

TEST_F(SelectionTest, ATypeListShorterThanFourCharactersLeavesTheFolder) {
  FwPackageContent content = standardPackage().content();
  for (auto& subsystem : content.info->subsystems)
    for (auto& model : subsystem.custModels) model.oem.type = "";
  stage(content);
  setHklmString(kDriverKey, "IMEINum", "860000000000001");
  addModemDevice(kSubsys);
  RecordFields fields = equalRecord(2);
  fields.oem = "OEM.0.9";

  EXPECT_FALSE(decide(fields.record()));

  EXPECT_EQ(flashFiles(), std::set<std::string>{"OEM_OTA.img"});
  EXPECT_TRUE(logHas("Type: ;;"));
  EXPECT_TRUE(logHas("Packageimage not copy to FlashData"));
}

}  // namespace
}  // namespace selection_test
