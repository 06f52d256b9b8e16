// The SAR-antenna (DEV_OTA) and BIOS SAR branches of the flash decision.
#include <filesystem>

#include <gtest/gtest.h>

#include "imagematch/sar/sar_switch_check.h"
#include "imagematch/state/globals.h"
#include "os/registry.h"
#include "selection_fixture.h"
#include "common/text_conversion.h"
#include "tests/support/imagematch_harness.h"
#include "tests/support/imagematch_tables.h"
#include "tests/support/imagematch_tlv.h"
#include "tests/support/temp_install.h"

namespace selection_test {
namespace {

using namespace skerry::test::imagematch;

// SKU identifier used in the records; kRaisedId is the same identifier with its last group plus
// one (0009 → 0010).
constexpr const char* kId = "ABCD.EFGH.IJKL.0009";
constexpr const char* kRaisedId = "ABCD.EFGH.IJKL.0010";

// Reads a DWORD under HKLM. It returns nullopt when the key cannot be opened or the value cannot
// be read, so callers can tell a never-created counter apart from 0.
std::optional<DWORD> readHklmDword(const std::string& keyPath, const std::string& valueName) {
  os::RegistryKey key;
  if (os::RegistryKey::open(os::RegRoot::LocalMachine, text::utf8ToWide(keyPath), os::KEY_READ, key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD value = 0;
  if (key.queryDword(text::utf8ToWide(valueName), value) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// Mapping row that sends id to one default image, DEV_<group>.img, with version D<group> and type
// DEV_OTA. For example, imageRow(kId, "0009") gives DEV_0009.img with version D0009.
ImageRow imageRow(const std::string& id, const std::string& group) {
  return ImageRow{id, std::nullopt, {ImageStandard{"default", "DEV_" + group + ".img", "D" + group, "DEV_OTA"}}};
}

// The SAR-antenna package: the identifier's image row, and the raised identifier's when asked.
std::vector<ZipEntry> sarAntFiles(bool withRaisedRow, const std::string& marker = "") {
  // Both DEV images are always packed, even without the raised row, so only the mapping decides
  // which one is used. The SAR function row for ...0012 maps FCC to the switch entry read by
  // sarSwitchCheck. The region table maps mcc 310 to FCC and everything else to CE.
  WwanMappingTable mapping;
  mapping.images.push_back(imageRow(kId, "0009"));
  if (withRaisedRow) mapping.images.push_back(imageRow(kRaisedId, "0010"));
  mapping.sarFunctions.push_back(SarFunctionRow{"ABCD.EFGH.IJKL.0012", {SarSwitchRow{"FCC", 3, 1}}});
  RegionTable region;
  region.regions = {{"310", "FCC"}, {"default", "CE"}};
  // marker is appended to each image's content so tests can tell the old, new, current and backup
  // copies apart.
  return {zipFile("WwanDeviceIdImageMappingTable.xml", mapping.xml()), zipFile("RegionMappingTable.xml", region.xml()),
          zipFile("DEV_0009.img", "image 0009" + marker), zipFile("DEV_0010.img", "image 0010" + marker)};
}

// Standard firmware package built for the fixture's subsystem id.
StandardPackage standardPackage() {
  StandardPackage package;
  package.subsysId = kSubsys;
  return package;
}

// Empty record with only the SAR-antenna fields set: the mode, SKU kId, region mcc 310, and the
// SarAnt version the modem reports. The default "D00" matches neither D0009 nor D0010.
FwUpdateInfo sarAntRecord(std::int32_t mode, const std::string& modemImage = "D00") {
  FwUpdateInfo record = emptyRecord();
  record.SarAntUpdateMode = mode;
  setText(record.SkuGuid, kId);
  setText(record.Regmcc, "310");
  setText(record.mcc, "310");
  setText(record.SarAnt, modemImage);
  return record;
}

// Expected scatter is_download map for the ten partitions: every one "false" except partition.
std::map<std::string, std::string> onlyFlagged(const std::string& partition) {
  std::map<std::string, std::string> flags = {{"SYS0", "false"}, {"SYS1", "false"}, {"SYS2", "false"},
                                              {"SYS3", "false"}, {"SYS4", "false"}, {"SYS5", "false"},
                                              {"SYS6", "false"}, {"SYS7", "false"}, {"SYS8", "false"},
                                              {"SYS30", "false"}};
  flags[partition] = "true";
  return flags;
}

class SarAntImage : public SelectionTest {
 protected:
  // Content of the DEV_OTA image copied into FlashData by the decision.
  std::string devImage() const { return skerry::test::readTextFile(host("FwSwitchBin/FlashData/DEV_OTA.img")); }
};

// The maker "QZ", matched across the spellings in the cases, with flag 1 raises the identifier to
// ...0010 and flashes image 0010. Flag 0, no flag, or another maker keeps ...0009. Without a
// raised row, the raised identifier is logged, but the image and the identifier fall back to
// ...0009.
TEST_F(SarAntImage, TheIsedTaSarRuleRaisesTheIdentifierWhenTheRaisedRowExists) {
  struct Case {
    const char* label;
    const char* maker;
    std::optional<int> flag;
    bool raisedRow;
    std::string expectedImage;
    const char* line;  // a line the case must log, or nullptr
  } cases[] = {
      {"Qz, flag set, no firmware in this call", "QZ", 1, true, "image 0010",
       "It detects that the Fw version supports the ISED TASAR switch,WWANConfigID need to add 1."},
      {"Qz, flag 0", "QZ", 0, true, "image 0009",
       "The Fw version to be flahsed is smaller than 29.19.07,WWANConfigID doesn't need to add 1."},
      {"Qz, no flag at all", "Qz Inc.", std::nullopt, true, "image 0009", "There is no Modem Feature Flag."},
      {"another maker", "Other", 1, true, "image 0009", nullptr},
      {"raised identifier without an image row", "qz inc.", 1, false, "image 0009",
       "The WwanConfigID of plusing 1 : ABCD.EFGH.IJKL.0010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    stage(standardPackage().content());
    writeSarAntPackage(host("Firmware/cvwwanConfig.flz"), sarAntFiles(c.raisedRow));
    setHklmString(kBiosKey, "SystemManufacturer", c.maker);
    // The flag is passed by pointer only when the case has one; otherwise decide gets nullptr.
    int flag = c.flag.value_or(0);

    // Every case flashes: the list is DEV_OTA.img plus the assembly files, and only SYS8 is marked
    // for download.
    EXPECT_TRUE(decide(sarAntRecord(1), c.flag ? &flag : nullptr));

    EXPECT_EQ(devImage(), c.expectedImage);
    EXPECT_EQ(flashFiles(), withAssembly({"DEV_OTA.img"}));
    EXPECT_EQ(scatterFlags(), onlyFlagged("SYS8"));
    EXPECT_EQ(imagematch::g_strWWANConfigID, c.expectedImage == "image 0010" ? kRaisedId : kId);
    if (c.line) {
      EXPECT_TRUE(logHas(c.line));
    }
    EXPECT_TRUE(logHas("Unzip wwanconfig.flz OK."));
    EXPECT_TRUE(logHas("SarAntUpdate enter"));
    EXPECT_TRUE(logHas("Type: ;DEV_OTA;"));
    // InitParameter ran after the unpack (this table maps no SKU: the empty identifier).
    EXPECT_EQ(readHklmString(kDriverKey, "WwanDeviceConfigurationID"), "");
  }
}

// This package carries MOLY.29.20.01, and the record asks for firmware mode 2 with a matching IMEI
// and modem device, so md1img.img is flashed as well. Because that version is at or above
// 29.19.07, the identifier is raised even though the flag is 0.
TEST_F(SarAntImage, AFirmwareAboveTheThresholdRaisesTheIdentifierWhateverTheFlag) {
  StandardPackage package = standardPackage();
  package.mdVer = "MOLY.29.20.01";
  stage(package.content());
  writeSarAntPackage(host("Firmware/cvwwanConfig.flz"), sarAntFiles(true));
  setHklmString(kBiosKey, "SystemManufacturer", "QZ");
  setHklmString(kDriverKey, "IMEINum", "860000000000001");
  addModemDevice(kSubsys);
  RecordFields fields;
  fields.fwMode = 2;
  fields.ap = "AP.1.0";
  fields.oem = "OEM.1.0";
  fields.op = "OP.1.0";
  FwUpdateInfo record = fields.record();
  record.SarAntUpdateMode = 1;
  setText(record.SkuGuid, kId);
  setText(record.Regmcc, "310");
  setText(record.SarAnt, "D00");
  const int flag = 0;

  EXPECT_TRUE(decide(record, &flag));

  EXPECT_EQ(devImage(), "image 0010");
  EXPECT_EQ(flashFiles(), withAssembly({"md1img.img", "DEV_OTA.img"}));
  EXPECT_TRUE(logHas("The Fw version to be flahsed:MOLY.29.20.01"));
  EXPECT_TRUE(logHas("It detects that the Fw version to be flahsed supports the ISED TASAR switch,WWANConfigID need to add 1."));
}

// After decide has raised the identifier to ...0010, sarSwitchCheck for mcc 310 logs the
// identifier plus two (...0012). Its FCC entry yields type 3 and offset 1, and the global
// identifier stays at ...0010.
TEST_F(SarAntImage, SarSwitchCheckLaterInTheSameLoadAddsTwoToTheRaisedIdentifier) {
  stage(standardPackage().content());
  writeSarAntPackage(host("Firmware/cvwwanConfig.flz"), sarAntFiles(true));
  setHklmString(kBiosKey, "SystemManufacturer", "QZ");
  const int flashFlag = 1;
  ASSERT_TRUE(decide(sarAntRecord(1), &flashFlag));
  ASSERT_EQ(imagematch::g_strWWANConfigID, kRaisedId);

  int sarType = 0;
  int dbOffset = 0;
  int sarFlag = 2;
  EXPECT_EQ(imagematch::sarSwitchCheck(paths, "310", &sarType, &dbOffset, &sarFlag), 1);

  EXPECT_EQ(sarType, 3);
  EXPECT_EQ(dbOffset, 1);
  EXPECT_TRUE(logHas("The WwanConfigID of plusing 2 : ABCD.EFGH.IJKL.0012"));
  EXPECT_EQ(imagematch::g_strWWANConfigID, kRaisedId);
}

// Old tables sit in SarAntData, together with a file only they contain. A missing or truncated
// package makes decide false: the old files survive, an unzip error is logged and nothing is
// flashed. A good package replaces the folder wholesale, removing the extra file, and flashes the
// new image. In every case no SarAntDataNew is left behind.
TEST_F(SarAntImage, AMissingOrDamagedPackageKeepsThePreviousTables) {
  struct Case {
    const char* label;
    bool write;
    bool damaged;
    bool replaced;
  } cases[] = {
      {"no package", false, false, false},
      {"truncated package", true, true, false},
      {"good package", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    stage(standardPackage().content());
    for (const ZipEntry& entry : sarAntFiles(false, " (old)")) write("FwSwitchBin/SarAntData/" + entry.name, entry.data);
    write("FwSwitchBin/SarAntData/only-in-the-old-package.txt", "old");
    if (c.write) {
      std::vector<ZipEntry> files = sarAntFiles(false, " (new)");
      if (c.damaged) {
        // The last entry gets large incompressible data and is then cut short, so the archive is
        // damaged after the earlier entries.
        files.back().data = incompressibleData(64 * 1024, 9);
        files.back().damage = ZipEntry::Damage::Truncated;
      }
      writeSarAntPackage(host("Firmware/cvwwanConfig.flz"), files);
    }

    EXPECT_EQ(decide(sarAntRecord(1)), c.replaced);

    EXPECT_FALSE(exists("FwSwitchBin/SarAntDataNew"));
    EXPECT_EQ(exists("FwSwitchBin/SarAntData/only-in-the-old-package.txt"), !c.replaced);
    EXPECT_EQ(skerry::test::readTextFile(host("FwSwitchBin/SarAntData/DEV_0009.img")),
              c.replaced ? "image 0009 (new)" : "image 0009 (old)");
    EXPECT_EQ(errorLogged("Unzip wwanconfig.flz error "), !c.replaced);
    if (c.replaced) {
      EXPECT_EQ(devImage(), "image 0009 (new)");
    } else {
      EXPECT_EQ(flashFiles(), std::nullopt);
    }
  }
}

// The modem reports d0009, which the mapped D0009 is taken to equal. Mode 2 compares and finds
// them equal, so it flashes nothing. Mode 3, recovery, flashes anyway, and mode 4, rollback,
// flashes the copy from SarAntDatabk. Mode 5 flashes nothing, and no backup folder may remain
// afterwards.
TEST_F(SarAntImage, TheModesCompareTheModemsVersionExceptRecoveryAndRollback) {
  struct Case {
    std::int32_t mode;
    bool withBackup;
    bool flashed;
    const char* line;
  } cases[] = {
      {2, false, false, "DEV_OTA version equal."},
      {3, false, true, "SarAntRecovery enter."},
      {4, true, true, "SarAnt RollBack Flsh Data begin"},
      {5, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    restart();
    stage(standardPackage().content());
    for (const ZipEntry& entry : sarAntFiles(false, c.withBackup ? " (current)" : ""))
      write("FwSwitchBin/SarAntData/" + entry.name, entry.data);
    if (c.withBackup)
      for (const ZipEntry& entry : sarAntFiles(false, " (backup)"))
        write("FwSwitchBin/SarAntDatabk/" + entry.name, entry.data);

    EXPECT_EQ(decide(sarAntRecord(c.mode, "d0009")), c.flashed);

    if (c.line) {
      EXPECT_TRUE(logHas(c.line));
    }
    if (c.flashed) {
      EXPECT_EQ(devImage(), c.withBackup ? "image 0009 (backup)" : "image 0009");
      EXPECT_EQ(scatterFlags(), onlyFlagged("SYS8"));
    } else {
      EXPECT_EQ(flashFiles(), std::nullopt);
    }
    EXPECT_FALSE(exists("FwSwitchBin/SarAntDatabk"));
  }
}

TEST_F(SarAntImage, AFailedFirmwareCopyStillRefreshesTheTablesButFlashesNothing) {
  FwPackageContent content = standardPackage().content();
  // Dropping every MD_MD.1.0 entry makes the firmware copy fail, while the SAR-antenna package is
  // still present.
  std::erase_if(content.files, [](const ZipEntry& entry) { return entry.name.rfind("MD_MD.1.0", 0) == 0; });
  stage(content);
  writeSarAntPackage(host("Firmware/cvwwanConfig.flz"), sarAntFiles(false, " (new)"));
  setHklmString(kDriverKey, "IMEINum", "860000000000001");
  addModemDevice(kSubsys);
  RecordFields fields;
  fields.fwMode = 2;
  FwUpdateInfo record = fields.record();
  record.SarAntUpdateMode = 1;
  setText(record.SkuGuid, kId);
  setText(record.Regmcc, "310");

  // The tables are still refreshed and the DEV_OTA copy is logged, but the decision is false: no
  // flash list and no WwanDeviceConfigurationID.
  EXPECT_FALSE(decide(record));

  EXPECT_EQ(flashFiles(), std::nullopt);
  EXPECT_EQ(skerry::test::readTextFile(host("FwSwitchBin/SarAntData/DEV_0009.img")), "image 0009 (new)");
  EXPECT_TRUE(errorLogged("FwSwitchBin\\FirmwareData\\MD_MD.1.0"));
  EXPECT_TRUE(logHas("CopyToFlash DEV_OTA:"));
  EXPECT_TRUE(logHas("IsFwUpdateCheck return false."));
  EXPECT_EQ(readHklmString(kDriverKey, "WwanDeviceConfigurationID"), "");
}

// ---- BIOS SAR ------------------------------------------------------------------------------

constexpr const char* kTableVersion = "2023.0101.0001.0001";

// BIOS SAR TLV file holding one container; version goes into the first text item. The tests below
// expect that text to end up in PreBiosSarVer.
std::string tlvBin(const std::string& version) {
  namespace t = skerry::test::imagematch::tlv;
  return t::file({t::container(1, {t::item(0x10001, t::text(version)), t::item(0x10002, t::text("F1")),
                                   t::item(0x10014, t::sarSwitchEntry(0, 1, 1)),
                                   t::item(0x10003, t::sarTableEntry(1, 1, 1)),
                                   t::item(0x10004, t::biosConfigEntry(0, 0, 0, 0, 1))})});
}

class BiosSar : public SelectionTest {
 protected:
  // The extension package with the image tool stand-in, the BIOS SAR package and the
  // firmware package's scatter template; somebody logged on.
  void prepare(const std::string& toolMode = "ok", bool loggedOn = true) {
    stage(standardPackage().content());
    // The built stub is packed as mkfs.jffs2.exe with mode 0755. The mode file beside it selects
    // its behaviour ("ok", "fail", "empty" or "none" in these tests).
    writeExtensionPackage(host("bin/ExtensionFunction.flz"),
                          {ZipEntry{"mkfs.jffs2.exe", skerry::test::readTextFile(skerry::test::builtBinary("imagematch_mkfs_stub")),
                                    0755}});
    write("bin/mkfs.jffs2.mode", toolMode);
    writeBiosSarPackage(host("bios_sar/bios_sar.flz"), tlvBin(kTableVersion));
    // When nobody is logged on, the try is not counted (see the budget test).
    if (loggedOn) logOnConsoleUser();
  }

  // Request value plus the TAS and body SAR versions, both set to modemVersion. Passing the table
  // version makes the branch report "Same version".
  FwUpdateInfo record(std::int32_t biosSarUpdate = 1, const std::string& modemVersion = "2022.0101.0001.0001") {
    FwUpdateInfo r = emptyRecord();
    r.BiosSarUpdate = biosSarUpdate;
    setText(r.TasVersion, modemVersion);
    setText(r.BodySarVersion, modemVersion);
    return r;
  }

  // nullopt means the try counter was never created.
  std::optional<DWORD> tries() const { return readHklmDword(kServiceKey, "biosSarTryCount"); }
};

// From a clean registry, the image is built with the logged command line and flashed with only
// SYS30 marked. The try counter becomes 1 and the table version is stored. The image text must
// contain the tool's arguments and a table file name.
TEST_F(BiosSar, AFreshTableVersionBuildsTheImageAndFlashesItIntoSys30) {
  prepare();

  EXPECT_TRUE(decide(record()));

  EXPECT_EQ(flashFiles(), withAssembly({"BIOS_OTA.img"}));
  const std::string image = skerry::test::readTextFile(host("FwSwitchBin/FlashData/BIOS_OTA.img"));
  EXPECT_NE(image.find("-n -s 0x1000 -e 0x40000"), std::string::npos) << image;
  EXPECT_NE(image.find("RegionMappingTable.xml"), std::string::npos) << image;
  EXPECT_EQ(scatterFlags(), onlyFlagged("SYS30"));
  EXPECT_EQ(tries(), 1u);
  EXPECT_EQ(readHklmString(kServiceKey, "PreBiosSarVer"), kTableVersion);
  EXPECT_TRUE(logHas("Unzip extensionfunction.flz begin."));
  EXPECT_TRUE(logHas("BiosSarUpdate is 1"));
  EXPECT_TRUE(logHas(" preBiosSarVersion Value does not exist or unknow error. Creating new."));
  EXPECT_TRUE(logHas("Value does not exist or unknow error. Creating default value."));
  EXPECT_TRUE(logHas("The last biosSarTryCount = 0"));
  EXPECT_TRUE(logHas("The cmdline: C:\\Skerry\\bin\\mkfs.jffs2.exe -d C:\\Skerry\\FwSwitchBin\\BiosSarData\\SarData -o "
                     "C:\\Skerry\\FwSwitchBin\\BiosSarData\\BIOS_OTA.img -n -s 0x1000 -e 0x40000"));
  EXPECT_TRUE(logHas("CopyToFlash BIOS_OTA:"));
  EXPECT_TRUE(logHas("Type: ;BIOS_OTA;"));
}

// With 3 tries stored for the same version, the budget is used up and the counter stays 3. A
// different stored version restarts it at 1. A modem already carrying the table resets the counter
// to 0. A failing tool counts its try (0→1, 1→2), and with nobody logged on the counter stays 1.
TEST_F(BiosSar, TheBudgetAndTheVersionsDecideWhetherTheImageIsBuilt) {
  struct Case {
    const char* label;
    std::optional<DWORD> storedTries;
    std::optional<std::string> storedVersion;
    std::string modemVersion;
    std::string toolMode;
    bool loggedOn;
    bool flashed;
    std::optional<DWORD> triesAfter;
    const char* line;
  } cases[] = {
      {"budget used up for this version", 3, kTableVersion, "old", "ok", true, false, 3,
       "BiosSarTryCount greater than 3,return false"},
      {"a new table version starts a fresh budget", 3, "2020.0101.0001.0001", "old", "ok", true, true, 1,
       "The last biosSarTryCount = 0"},
      {"the modem carries the table", 2, kTableVersion, kTableVersion, "ok", true, false, 0, "Same version: "},
      {"the tool fails", 0, kTableVersion, "old", "fail", true, false, 1, "Generate BIOS_OTA.img Failed"},
      {"the tool leaves an empty image", 0, kTableVersion, "old", "empty", true, false, 1, "xml to img failed"},
      {"the tool leaves no image", 1, kTableVersion, "old", "none", true, false, 2, "xml to img failed"},
      {"nobody logged on: the try does not count", 1, kTableVersion, "old", "ok", false, false, 1,
       "GetCurrentSessionId returns 0. no-one logged in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    prepare(c.toolMode, c.loggedOn);
    // A stored value is written only when the case has one, so that nullopt leaves the value
    // absent.
    if (c.storedTries) setHklmDword(kServiceKey, "biosSarTryCount", *c.storedTries);
    if (c.storedVersion) setHklmString(kServiceKey, "PreBiosSarVer", *c.storedVersion);

    EXPECT_EQ(decide(record(1, c.modemVersion)), c.flashed);

    EXPECT_EQ(tries(), c.triesAfter);
    // In every case the stored table version ends as kTableVersion.
    EXPECT_EQ(readHklmString(kServiceKey, "PreBiosSarVer"), kTableVersion);
    EXPECT_TRUE(logHas(c.line)) << log();
    if (c.flashed) {
      EXPECT_EQ(flashFiles(), withAssembly({"BIOS_OTA.img"}));
    } else {
      EXPECT_EQ(flashFiles(), std::nullopt);
    }
  }
}

// Without the extension package, or with BiosSarUpdate 0, decide is false, the try counter is
// never created and nothing is flashed.
TEST_F(BiosSar, TheBranchNeedsTheExtensionPackageAndTheRequest) {
  struct Case {
    const char* label;
    bool extension;
    std::int32_t biosSarUpdate;
    const char* line;
  } cases[] = {
      {"no extension package", false, 1, "The extension function file is not exist, no need do this check"},
      {"not requested", true, 0, "BiosSarUpdate=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    prepare();
    // Removed after prepare(), so this case differs from the other only in the missing package.
    if (!c.extension) std::filesystem::remove(host("bin/ExtensionFunction.flz"));

    EXPECT_FALSE(decide(record(c.biosSarUpdate)));

    EXPECT_TRUE(logHas(c.line));
    EXPECT_EQ(tries(), std::nullopt);
    EXPECT_EQ(flashFiles(), std::nullopt);
  }
}

}  // namespace
}  // namespace selection_test
