/*
 * Tests lookups in a firmware package description XML: whether a subsystem is listed, which OEM
 * image and switch table a customer model maps to, and which carrier image set a carrier maps to.
 * currentInfo builds a description with two subsystems. olderInfo drops its version, so xml()
 * writes the older layout, which FindSubsysIdInPackage does not search and which the other lookups
 * read without regard to the subsystem argument. Each case writes the XML into a fresh
 * PackageMachine and checks the return code, the output record and the machine's log. The codes
 * are 0 for not found, 1 for an exact match and 2 when the default entry was used.
 */
#include <gtest/gtest.h>

#include "imagematch/description/package_description.h"
#include "package_fixture.h"

namespace {

using namespace imagematch;
using namespace skerry::test::imagematch;
using imagematch_packages_test::PackageMachine;
using skerry::test::writeTextFile;

constexpr const char* kInfo = "C:\\pkg\\FwPackageInfo.xml";

// Every image gets the count "1", which the lookups are expected to copy through.
PkgImage img(const std::string& file, const std::string& ver, const std::string& type) { return {file, ver, type, "1"}; }

// Every file and version name is derived from id, so a test can recover the id from any field of
// the returned record; withOp false leaves the OP image out.
PkgCarrier carrier(const std::string& id, std::optional<int> type, bool withOp = true) {
  PkgCarrier c;
  c.id = id;
  c.moduleType = type;
  c.ap = img("AP_" + id, "AP." + id, "AP");
  c.md = img("MD_" + id, "MD." + id, "MD");
  if (withOp) c.op = img("OP_" + id + ".img", "OP." + id, "OP_OTA");
  return c;
}

// Model entries name OEM_<id>.img and Switch_<id>.xml; the OEM version check rebuilds the id from
// that file name.
PkgCustModel model(const std::string& id) {
  return {id, img("OEM_" + id + ".img", "OEM." + id, "OEM_OTA"), "Switch_" + id + ".xml"};
}

// Subsystem 17CB0001 with a model, a carrier and defaults; subsystem "default" with other
// names so a wrong subsystem shows.
PackageInfo currentInfo() {
  PackageInfo info;
  // att has no OP image and DEFC has no module type; both feed the fallback cases below.
  info.subsystems = {
      {"17CB0001", {model("M1"), model("default")}, {carrier("vodafone", 5), carrier("att", 3, false), carrier("default", 7)}},
      {"default", {model("DEFM")}, {carrier("DEFC", std::nullopt)}},
  };
  return info;
}

PackageInfo olderInfo() {
  PackageInfo info = currentInfo();
  info.ver.reset();
  return info;
}

TEST(FindSubsysIdInPackage, OnlyTheCurrentLayoutListsSubsystems) {
  struct Case {
    const char* what;
    std::string xml;
    const char* id;
    int result;
  } cases[] = {
      {"exact", currentInfo().xml(), "17CB0001", 1},
      {"ignoring case", currentInfo().xml(), "17cb0001", 1},
      {"default", currentInfo().xml(), "default", 1},
      {"absent", currentInfo().xml(), "17CB0002", 0},
      {"empty id", currentInfo().xml(), "", 0},
      {"older layout", olderInfo().xml(), "17CB0001", 0},
      {"not XML", "<FwPackageInfo Ver=\"1\"><OEMSSIDList>", "17CB0001", 0},
  };
  // Matching ignores case, but an empty id, an unlisted id, the older layout and unparsable XML
  // all give 0.
  for (const Case& c : cases) {
    PackageMachine m;
    writeTextFile(m.host(kInfo), c.xml);
    EXPECT_EQ(FindSubsysIdInPackage(c.id, kInfo), c.result) << c.what;
  }
  PackageMachine m;
  // A path that was never written also counts as not found.
  EXPECT_EQ(FindSubsysIdInPackage("17CB0001", "C:\\pkg\\missing.xml"), 0);
}

TEST(GetOemOtaByCustModel, ExactDefaultAndNotFound) {
  struct Case {
    const char* what;
    std::string xml;
    const char* subsys;
    const char* model;
    int result;
    const char* file;
    const char* switchTable;
  } cases[] = {
      {"exact", currentInfo().xml(), "17CB0001", "M1", 1, "OEM_M1.img", "Switch_M1.xml"},
      {"exact ignoring case", currentInfo().xml(), "17cb0001", "m1", 1, "OEM_M1.img", "Switch_M1.xml"},
      {"default of the subsystem", currentInfo().xml(), "17CB0001", "M9", 2, "OEM_default.img", "Switch_default.xml"},
      {"no default", currentInfo().xml(), "default", "M9", 0, "", ""},
      {"other subsystem", currentInfo().xml(), "default", "DEFM", 1, "OEM_DEFM.img", "Switch_DEFM.xml"},
      {"unknown subsystem", currentInfo().xml(), "FFFF0000", "M1", 0, "", ""},
      {"older layout, exact", olderInfo().xml(), "ignored", "M1", 1, "OEM_M1.img", "Switch_M1.xml"},
      {"older layout, default on the list", olderInfo().xml(), "ignored", "M9", 2, "OEM_default.img",
       "Switch_default.xml"},
      {"not XML", "<<<", "17CB0001", "M1", 0, "", ""},
  };
  // M9 is not a model of 17CB0001, so that subsystem's default model is used (2); subsystem
  // default has no default model, so the same miss gives 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageMachine m;
    writeTextFile(m.host(kInfo), c.xml);
    OemImageRecord record;
    EXPECT_EQ(GetOemOtaByCustModel(c.subsys, c.model, kInfo, record), c.result);
    EXPECT_EQ(record.image.file, c.file);
    EXPECT_EQ(record.switchTable, c.switchTable);
    if (c.result != 0) {
      // Rebuilds the version from the file name: OEM_M1.img minus the 4-character prefix and the
      // 4-character .img suffix leaves M1, so the version must be OEM.M1.
      EXPECT_EQ(record.image.ver, "OEM." + record.image.file.substr(4, record.image.file.size() - 8));
      EXPECT_EQ(record.image.type, "OEM_OTA");
      EXPECT_EQ(record.image.count, "1");
    }
    EXPECT_TRUE(m.logHas("GetOemOtaByCustModel enter."));
    EXPECT_TRUE(m.logHas("GetOemOtaByCustModel end."));
    // The default-carrier line appears exactly when the default entry was chosen.
    EXPECT_EQ(m.logHas("Carrier id=default OEM_OTA"), c.result == 2);
  }
}

TEST(GetOemOtaByCustModel, AnEmptyCustomerModelIsNotLookedUp) {
  PackageMachine m;
  writeTextFile(m.host(kInfo), currentInfo().xml());
  OemImageRecord record;
  // An empty model returns 0 before the lookup starts, so not even the entry line is logged.
  EXPECT_EQ(GetOemOtaByCustModel("17CB0001", "", kInfo, record), 0);
  EXPECT_FALSE(m.logHas("GetOemOtaByCustModel enter."));
}

TEST(GetCarrierNvmFls, ExactDefaultSkippedAndNotFound) {
  struct Case {
    const char* what;
    std::string xml;
    const char* subsys;
    const char* carrier;
    int result;
    const char* ap;
    int packageType;
    std::vector<const char*> lines;
  } cases[] = {
      {"exact with its type", currentInfo().xml(), "17CB0001", "VODAFONE", 1, "AP_vodafone", 5,
       {"The type from the package is 5."}},
      {"default", currentInfo().xml(), "17CB0001", "tmobile", 2, "AP_default", 7,
       {"The type from the default package is 7.", "CarrierID id=default image."}},
      {"exact without OPFirmware falls back to default", currentInfo().xml(), "17CB0001", "att", 2, "AP_default", 7,
       {"The type from the package is 3.", "The type from the default package is 7.", "CarrierID id=default image."}},
      {"no default in the subsystem", currentInfo().xml(), "default", "tmobile", 0, "", -1, {}},
      {"exact without a type keeps the package type", currentInfo().xml(), "default", "defc", 1, "AP_DEFC", -1, {}},
      {"unknown subsystem", currentInfo().xml(), "12345678", "vodafone", 0, "", -1, {}},
      {"older layout, exact", olderInfo().xml(), "ignored", "vodafone", 1, "AP_vodafone", 5,
       {"CarrierID id image."}},
      {"older layout, default", olderInfo().xml(), "ignored", "orange", 2, "AP_default", 7,
       {"CarrierID id=default image."}},
      {"not XML", "<a>", "17CB0001", "vodafone", 0, "", -1, {}},
  };
  // vodafone matches ignoring case. att matches but has no OP image, so the subsystem default is
  // used and the type set last is the default's 7.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageMachine m;
    writeTextFile(m.host(kInfo), c.xml);
    // g_iPackageType is a global set by the lookup; resetting it to -1 lets a case that leaves it
    // alone show -1.
    g_iPackageType = -1;
    CarrierImageRecord record;
    // A marker in the OEM part checks that the carrier lookup does not touch that part of the
    // record.
    record.oem.image.file = "kept";
    EXPECT_EQ(GetCarrierNvmFls(c.subsys, c.carrier, kInfo, record), c.result);
    EXPECT_EQ(record.ap.file, c.ap);
    EXPECT_EQ(g_iPackageType.load(), c.packageType);
    EXPECT_EQ(record.oem.image.file, "kept");
    if (c.result != 0) {
      // AP_ is three characters, so the rest is the carrier id that every other expected field is
      // built from.
      const std::string id = record.ap.file.substr(3);
      EXPECT_EQ(record.ap.ver, "AP." + id);
      EXPECT_EQ(record.md.file, "MD_" + id);
      EXPECT_EQ(record.op.file, "OP_" + id + ".img");
      EXPECT_EQ(record.op.type, "OP_OTA");
      EXPECT_EQ(record.preloaderFolder, "AP_" + id + "_preloader");
    }
    EXPECT_TRUE(m.logHas("GetCarrierNvmFls enter."));
    EXPECT_TRUE(m.logHas("GetCarrierNvmFls end."));
    for (const char* line : c.lines) EXPECT_TRUE(m.logHas(line)) << line;
    // Any result other than 2 must not log the default carrier line.
    if (c.result != 2) {
      EXPECT_FALSE(m.logHas("CarrierID id=default image."));
    }
  }
}

TEST(GetCarrierNvmFls, MissingLevelsAreNotFoundWithoutACrash) {
  // Each document stops one level short: no subsystem list, an empty list, a subsystem without
  // carriers, a carrier without an id, and older-layout documents with no list or a default
  // carrier whose image is empty.
  const char* documents[] = {
      "<FwPackageInfo Ver=\"1.0\"/>",
      "<FwPackageInfo Ver=\"1.0\"><OEMSSIDList/></FwPackageInfo>",
      "<FwPackageInfo Ver=\"1.0\"><OEMSSIDList><OEMSSID Subsysid=\"default\"/></OEMSSIDList></FwPackageInfo>",
      "<FwPackageInfo Ver=\"1.0\"><OEMSSIDList><OEMSSID Subsysid=\"default\"><CarrierList><Carrier/>"
      "</CarrierList></OEMSSID></OEMSSIDList></FwPackageInfo>",
      "<FwPackageInfo/>",
      "<FwPackageInfo><CarrierList><Carrier id=\"default\"><APFirmware/></Carrier></CarrierList></FwPackageInfo>",
  };
  for (const char* xml : documents) {
    PackageMachine m;
    writeTextFile(m.host(kInfo), xml);
    CarrierImageRecord carrierRecord;
    OemImageRecord oemRecord;
    EXPECT_EQ(GetCarrierNvmFls("default", "default", kInfo, carrierRecord), 0) << xml;
    EXPECT_EQ(GetOemOtaByCustModel("default", "default", kInfo, oemRecord), 0) << xml;
  }
}

}  // namespace
