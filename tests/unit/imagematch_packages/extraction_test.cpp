#include <gtest/gtest.h>

#include "imagematch/package/entry_names.h"
#include "imagematch/package/package_extraction.h"
#include "os/file_mode.h"
#include "package_fixture.h"

namespace {

using namespace imagematch;
using namespace skerry::test::imagematch;
using imagematch_packages_test::PackageMachine;
using skerry::test::readTextFile;
using skerry::test::writeTextFile;
namespace fs = std::filesystem;

// Reads the permission bits of a host file; a failed read is reported and yields 0.
std::uint32_t modeOf(const std::string& host) {
  std::uint32_t mode = 0;
  EXPECT_EQ(os::filePermissions(os::windowsPath(host), mode), ERROR_SUCCESS) << host;
  return mode;
}

TEST(EntryNames, OnlyNamesThatStayBelowTheTargetAreSafe) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"image.img", true},        {"AP_1/boot.img", true},        {"AP_1\\boot.img", true},
      {"folder/", true},          {"a/./b", true},                {"..a/b..", true},
      {"...", true},              {"", false},                    {"/etc/passwd", false},
      {"\\Windows\\x", false},    {"C:\\x", false},               {"c:x", false},
      {"a/b:stream", false},      {"../x", false},                {"..\\x", false},
      {"a/../../x", false},       {"a\\..\\..\\x", false},        {"a/..", false},
      {"..", false},              {"a/..\\b", false},
  };
  // A name is safe only if it is non-empty and relative, has no drive letter or colon, and has no
  // .. component with either separator. Dots inside a component, as in ..a or ..., are allowed.
  for (const Case& c : cases) EXPECT_EQ(isSafeEntryName(c.name), c.safe) << c.name;
  // The embedded NUL needs an explicit length because a plain literal would end at it.
  EXPECT_FALSE(isSafeEntryName(std::string_view("a\0b", 3)));
}

// Every separator in the entry name becomes the separator the prefix uses.
TEST(EntryNames, DestinationsUseThePrefixSeparators) {
  EXPECT_EQ(entryDestination("C:\\t\\", "a/b/c.img"), "C:\\t\\a\\b\\c.img");
  EXPECT_EQ(entryDestination("/tmp/t/", "a\\b/c.img"), "/tmp/t/a/b/c.img");
  EXPECT_TRUE(isFolderEntry("a/"));
  EXPECT_TRUE(isFolderEntry("a\\"));
  EXPECT_FALSE(isFolderEntry("a"));
}

TEST(Extract, WritesEveryEntryCreatingFoldersAndOverwriting) {
  PackageMachine m;
  const std::string archive = m.host("C:\\pkg\\test.zip");
  const std::string big = incompressibleData(600 * 1024, 9);  // more than one buffer's worth
  // The archive holds a folder entry, a small file, a nested file whose folders must be created,
  // and an entry stored without compression.
  writeZip(archive, {zipFolder("empty"), zipFile("top.txt", "top"), zipFile("deep/er/file.bin", big),
                     [] { auto e = zipFile("stored.txt", "stored data"); e.stored = true; return e; }()});
  // The existing file is longer than the new content, so a match shows it was truncated rather
  // than partly overwritten.
  writeTextFile(m.host("C:\\out\\top.txt"), "old content that is longer");
  writeTextFile(m.host("C:\\out\\keep.txt"), "untouched");

  EXPECT_TRUE(extract("C:\\out\\", "C:\\pkg\\test.zip"));
  EXPECT_TRUE(fs::is_directory(m.host("C:\\out\\empty")));
  EXPECT_EQ(readTextFile(m.host("C:\\out\\top.txt")), "top");
  EXPECT_EQ(readTextFile(m.host("C:\\out\\deep\\er\\file.bin")), big);
  EXPECT_EQ(readTextFile(m.host("C:\\out\\stored.txt")), "stored data");
  EXPECT_EQ(readTextFile(m.host("C:\\out\\keep.txt")), "untouched");  // nothing is removed
}

TEST(Extract, AMissingOrUnreadableArchiveFails) {
  PackageMachine m;
  EXPECT_FALSE(extract("C:\\out\\", "C:\\pkg\\none.zip"));
  // A missing file and a file that is not an archive fail at different steps and log different
  // errors.
  EXPECT_TRUE(m.logHasAt("[ERROR]", "unZip file not exist."));

  writeTextFile(m.host("C:\\pkg\\junk.zip"), "this is not an archive at all");
  EXPECT_FALSE(extract("C:\\out\\", "C:\\pkg\\junk.zip"));
  EXPECT_TRUE(m.logHasAt("[ERROR]", "GetZipItem fail."));
}

// Names that would leave the target: nothing of the archive is written, the refusal is
// logged at error level.
TEST(Extract, RefusesEntriesThatLeaveTheTargetAndWritesNothing) {
  const char* hostile[] = {"../evil.txt", "..\\evil.txt", "sub/../../evil.txt", "sub\\..\\..\\evil.txt",
                           "/abs/evil.txt", "\\abs\\evil.txt", "C:\\evil.txt", "D:/evil.txt"};
  for (const char* name : hostile) {
    PackageMachine m;
    // first.txt comes before the bad name, so its absence shows names are checked before any entry
    // is written.
    writeZip(m.host("C:\\pkg\\slip.zip"), {zipFile("first.txt", "1"), zipFile(name, "evil")});
    EXPECT_FALSE(extract("C:\\base\\out\\", "C:\\pkg\\slip.zip")) << name;
    EXPECT_FALSE(fs::exists(m.host("C:\\base\\out\\first.txt"))) << name;
    EXPECT_FALSE(fs::exists(m.host("C:\\base\\evil.txt"))) << name;
    EXPECT_FALSE(fs::exists(m.host("C:\\evil.txt"))) << name;
    EXPECT_FALSE(fs::exists(m.host("D:\\evil.txt"))) << name;
    EXPECT_TRUE(m.logHasAt("[ERROR]", std::string("Unzip entry refused")));
    // The refusal line also names the entry.
    EXPECT_TRUE(m.logHas(name)) << name;
  }
}

// A damaged entry fails the extraction and leaves no partly written file.
TEST(Extract, ADamagedEntryFailsAndLeavesNoPartialFile) {
  struct Case {
    const char* what;
    ZipEntry::Damage damage;
    bool stored;
  } cases[] = {{"bad crc, deflated", ZipEntry::Damage::BadCrc, false},
               {"bad crc, stored", ZipEntry::Damage::BadCrc, true},
               {"truncated, deflated", ZipEntry::Damage::Truncated, false},
               {"truncated, stored", ZipEntry::Damage::Truncated, true}};
  // Every pairing of damage kind and storage method is tried.
  for (const Case& c : cases) {
    PackageMachine m;
    ZipEntry damaged = zipFile("images/system.img", incompressibleData(300 * 1024, 4));
    damaged.damage = c.damage;
    damaged.stored = c.stored;
    writeZip(m.host("C:\\pkg\\bad.zip"), {zipFile("ok.txt", "fine"), damaged, zipFile("after.txt", "x")});
    EXPECT_FALSE(extract("C:\\out\\", "C:\\pkg\\bad.zip")) << c.what;
    EXPECT_FALSE(fs::exists(m.host("C:\\out\\images\\system.img"))) << c.what;
    // after.txt follows the damaged entry, so its absence shows extraction stops at the first
    // failure.
    EXPECT_FALSE(fs::exists(m.host("C:\\out\\after.txt"))) << c.what;
    EXPECT_TRUE(m.logHasAt("[ERROR]", "Unzip entry failed: images/system.img")) << c.what;
  }
}

TEST(Extract, ANameTooLongToHoldIsRefusedNotCut) {
  PackageMachine m;
  // The name must be refused whole: neither ok.txt nor a file under a shortened name may appear,
  // and the failure is the same item-read error as for a bad archive.
  const std::string longName = std::string(1500, 'n') + ".img";
  writeZip(m.host("C:\\pkg\\long.zip"), {zipFile("ok.txt", "1"), zipFile(longName, "x")});
  EXPECT_FALSE(extract("C:\\out\\", "C:\\pkg\\long.zip"));
  EXPECT_FALSE(fs::exists(m.host("C:\\out\\ok.txt")));
  EXPECT_FALSE(fs::exists(m.host("C:\\out\\" + longName.substr(0, 1024))));
  EXPECT_TRUE(m.logHasAt("[ERROR]", "GetZipItem fail."));
}

TEST(Extract, AnArchiveCutShortFails) {
  PackageMachine m;
  const std::string archive = m.host("C:\\pkg\\cut.zip");
  writeZip(archive, {zipFile("a.img", incompressibleData(64 * 1024, 1)), zipFile("b.img", "b")});
  // Halving the size drops the end of the archive, where zip readers look for the central
  // directory, so reading items fails before a.img is written.
  fs::resize_file(archive, fs::file_size(archive) / 2);
  EXPECT_FALSE(extract("C:\\out\\", "C:\\pkg\\cut.zip"));
  EXPECT_TRUE(m.logHasAt("[ERROR]", "GetZipItem fail."));
  EXPECT_FALSE(fs::exists(m.host("C:\\out\\a.img")));
}

TEST(Extract, RestoresPermissionBitsButNeverSetuidSetgidOrSticky) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> stored;
    std::uint32_t expected;
  } cases[] = {
      {"tool.exe", 0755u, 0755u},          {"script", 0700u, 0700u},     {"data.bin", 0644u, 0644u},
      {"suid.exe", 04755u, 0755u},         {"sgid.exe", 02755u, 0755u},  {"sticky", 01777u, 0777u},
      {"readonly.img", 0444u, 0644u},  // the owner keeps read and write on what it staged
  };
  PackageMachine m;
  std::vector<ZipEntry> entries;
  // Each entry carries its mode in the unix mode field: 04755, 02755 and 01777 lose their top
  // octal digit, leaving 0755, 0755 and 0777.
  for (const Case& c : cases) {
    ZipEntry entry = zipFile(c.name, "#!tool");
    entry.unixMode = c.stored;
    entries.push_back(entry);
  }
  writeZip(m.host("C:\\pkg\\modes.zip"), entries);
  ASSERT_TRUE(extract("C:\\out\\", "C:\\pkg\\modes.zip"));
  for (const Case& c : cases) EXPECT_EQ(modeOf(m.host(std::string("C:\\out\\") + c.name)), c.expected) << c.name;
}

TEST(Extract, AnExistingLinkAtAnEntryNameIsReplacedNotFollowed) {
  PackageMachine m;
  writeTextFile(m.host("C:\\elsewhere\\precious.txt"), "keep");
  fs::create_directories(m.host("C:\\out"));
  // file.txt starts as a symlink to a file outside the target; extraction must replace the link
  // and leave that outside file as it was.
  fs::create_symlink(m.host("C:\\elsewhere\\precious.txt"), m.host("C:\\out\\file.txt"));
  writeZip(m.host("C:\\pkg\\a.zip"), {zipFile("file.txt", "new")});
  EXPECT_TRUE(extract("C:\\out\\", "C:\\pkg\\a.zip"));
  EXPECT_EQ(readTextFile(m.host("C:\\elsewhere\\precious.txt")), "keep");
  EXPECT_FALSE(fs::is_symlink(m.host("C:\\out\\file.txt")));
  EXPECT_EQ(readTextFile(m.host("C:\\out\\file.txt")), "new");
}

TEST(UnzipPackage, ReplacesTheTargetFolder) {
  PackageMachine m;
  writeTextFile(m.host("C:\\Program Files\\Skerry\\FwSwitchBin\\SarAntData\\stale.xml"), "old");
  writeSarAntPackage(m.host("C:\\Program Files\\Skerry\\Firmware\\cvwwanConfig.flz"),
                     {zipFile("RegionMappingTable.xml", "<r/>"), zipFile("DEV_OTA/dev.img", "dev")});
  // The SarAntData folder is replaced, so stale.xml is gone and only the archive's two files
  // remain.
  EXPECT_TRUE(UnzipPackage(m.paths.firmwareFolder, "cvwwanConfig.flz", m.paths.switchFolder, "SarAntData"));
  EXPECT_EQ(PackageMachine::filesBelow(m.host(m.paths.sarAntFolder())),
            (std::vector<std::string>{"DEV_OTA/dev.img", "RegionMappingTable.xml"}));
}

TEST(UnzipPackage, AMissingArchiveFailsAndKeepsTheTarget) {
  PackageMachine m;
  writeTextFile(m.host("C:\\Program Files\\Skerry\\FwSwitchBin\\BiosSarData\\tlv.bin"), "old");
  // The package path is relative to the install root, and the error line carries the full joined
  // path.
  EXPECT_FALSE(UnzipPackage(m.paths.installRoot, "bios_sar\\bios_sar.flz", m.paths.switchFolder, "BiosSarData"));
  EXPECT_TRUE(m.logHasAt("[ERROR]", "Unzip Package not exist. C:\\Program Files\\Skerry\\bios_sar\\bios_sar.flz"));
  // The failed call leaves the old contents of the target in place.
  EXPECT_TRUE(fs::exists(m.host("C:\\Program Files\\Skerry\\FwSwitchBin\\BiosSarData\\tlv.bin")));
}

TEST(UnzipPackage, BiosSarAndExtensionPackagesUnpack) {
  PackageMachine m;
  // Binary content with NUL bytes must come back byte for byte.
  writeBiosSarPackage(m.host(m.paths.installRoot + "bios_sar\\bios_sar.flz"), std::string("\x01\x00\x02\x00", 4));
  EXPECT_TRUE(UnzipPackage(m.paths.installRoot, "bios_sar\\bios_sar.flz", m.paths.switchFolder, "BiosSarData"));
  EXPECT_EQ(readTextFile(m.host(m.paths.biosSarFolder() + "tlv.bin")), std::string("\x01\x00\x02\x00", 4));

  ZipEntry tool = zipFile("mkfs.jffs2.exe", "#!binary");
  tool.unixMode = 0755;
  writeExtensionPackage(m.host(m.paths.programFolder + "ExtensionFunction.flz"), {tool});
  writeTextFile(m.host(m.paths.programFolder + "other.txt"), "stays");
  // The extension package goes straight into the program folder through extract, which adds files
  // without removing other.txt.
  EXPECT_TRUE(extract(m.paths.programFolder, m.paths.programFolder + "ExtensionFunction.flz"));
  // The stored 0755 mode makes the extracted tool executable.
  EXPECT_EQ(modeOf(m.host(m.paths.fsImageTool)), 0755u);
  EXPECT_TRUE(fs::exists(m.host(m.paths.programFolder + "other.txt")));
}

TEST(UnzipFlzPackage, TellsTheLayoutFromTheEntryNames) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    bool multiple;
    const char* line;
  } cases[] = {
      {"multiple", {zipFile("FwPackage.zip", "x"), zipFile("FwPackage_V2.zip", "y")}, true, "Multiple zip FwPackages"},
      {"name inside a folder", {zipFile("sub/FwPackage.zip", "x")}, true, "Multiple zip FwPackages"},
      {"single", {zipFile("FwPackage_V2.zip", "y")}, false, "Single FwPackage"},
      {"flat", {zipFile("FwPackageInfo.xml", "<a/>")}, false, "Single FwPackage"},
  };
  // The result is true whenever an entry name ends in FwPackage.zip, even inside a folder;
  // FwPackage_V2.zip alone or a flat description means a single package.
  for (const Case& c : cases) {
    PackageMachine m;
    writeZip(m.fwPackage(), c.entries);
    EXPECT_EQ(unzipFlzPackage(m.paths.firmwareFolder + "FwPackage.flz"), c.multiple) << c.what;
    EXPECT_TRUE(m.logHas("unzipFlzPackage enter")) << c.what;
    EXPECT_TRUE(m.logHas(c.line)) << c.what;
    EXPECT_TRUE(m.logHas("unzipFlzPackage end")) << c.what;
  }
  // With no archive written, the call returns false and logs the item-read error.
  PackageMachine m;
  EXPECT_FALSE(unzipFlzPackage(m.paths.firmwareFolder + "FwPackage.flz"));
  EXPECT_TRUE(m.logHasAt("[ERROR]", "GetZipItem fail."));
}

}  // namespace
