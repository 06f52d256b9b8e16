#pragma once
// Builders for the packages the image-matching library unpacks: a test states its package in
// a few lines of C++ and gets a ZIP archive on disk. Writing uses minizip's zip.h.
//
//   FwPackage pkg;                                  // single layout, FwPackage_V2.zip inside
//   pkg.v2.info = standardPackageInfo();            // FwPackageInfo.xml
//   pkg.v2.files = standardImages();                // AP/MD folders, OP/OEM images, agent...
//   pkg.write(install.hostPathOf("Firmware\\FwPackage.flz"));
//
// Raw helpers write hostile archives: names that leave the target, an entry whose CRC is
// wrong, an entry whose data is cut short, entries carrying Unix mode bits.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skerry::test::imagematch {

// One archive entry. A name ending in "/" is a folder entry (its data is ignored).
struct ZipEntry {
  enum class Damage { None, BadCrc, Truncated };

  std::string name;
  std::string data;
  // Unix mode bits (e.g. 0755, 04755) stored in the entry's external attributes with a
  // "made by Unix" version; none: no Unix attributes, as an archiver on Windows writes them.
  std::optional<std::uint32_t> unixMode;
  bool stored = false;           // no compression
  Damage damage = Damage::None;  // BadCrc: the recorded CRC is wrong; Truncated: the
                                 // compressed data stops halfway (sizes and CRC as if whole)
};

// A file entry / a folder entry.
ZipEntry zipFile(const std::string& name, const std::string& data);
ZipEntry zipFolder(const std::string& name);  // a "/" is appended when missing

// Writes the archive to a host path (its folder is created). Fails the current test (gtest
// ADD_FAILURE) when minizip refuses.
void writeZip(const std::string& hostPath, const std::vector<ZipEntry>& entries);
// The archive's bytes (written through a temporary file).
std::string zipBytes(const std::vector<ZipEntry>& entries);
// An entry whose data is a whole archive.
ZipEntry zipArchiveEntry(const std::string& name, const std::vector<ZipEntry>& entries);

// Data that deflate barely shrinks (seeded, so runs are repeatable) and data that it shrinks a
// lot.
std::string incompressibleData(std::size_t size, std::uint32_t seed = 1);
std::string compressibleData(std::size_t size, std::uint32_t seed = 1);

// ---- FwPackageInfo.xml ------------------------------------------------------------------

struct PkgImage {
  std::string file;
  std::string ver;
  std::string type;
  std::string count = "1";
};
struct PkgCustModel {
  std::string id;  // customer model or "default"
  PkgImage oem;
  std::optional<std::string> switchTable = "CarrierSwitchTable.xml";  // Switch_table File
};
struct PkgCarrier {
  std::string id;                 // carrier identifier or "default"
  std::optional<int> moduleType;  // the Type child's value
  std::optional<PkgImage> ap;
  std::optional<PkgImage> md;
  std::optional<PkgImage> op;
};
struct PkgSubsystem {
  std::string subsysId = "default";
  std::vector<PkgCustModel> custModels;
  std::vector<PkgCarrier> carriers;
};
struct PackageInfo {
  // The root's Ver attribute; none: the older layout (no subsystem level, the first
  // subsystem's lists are written under the root's CarrierList, the "default" customer
  // model's image as the CarrierList's own OEMFirmware).
  std::optional<std::string> ver = "1.0";
  std::vector<PkgSubsystem> subsystems;
  std::string xml() const;
};

// ---- scatter_demo.xml --------------------------------------------------------------------

struct ScatterPartition {
  std::string name;
  std::optional<std::string> fileName;    // none: no file_name element
  std::optional<std::string> isDownload;  // none: no is_download element
};
struct ScatterTemplate {
  std::vector<ScatterPartition> partitions;
  bool withGeneral = true;
  bool withStorageType = true;
  std::string xml() const;
};

// ---- FwPackage.flz -----------------------------------------------------------------------

// What one firmware package holds (the content of "FwPackage_V2.zip" / "FwPackage.zip", or the
// flat files of the oldest single layout).
struct FwPackageContent {
  std::optional<PackageInfo> info;          // FwPackageInfo.xml; none: left out
  std::optional<ScatterTemplate> scatter;   // scatter_demo.xml; none: left out
  std::vector<ZipEntry> files;              // images, folders, switch tables, download agent
  std::vector<ZipEntry> entries() const;
};

enum class FwLayout {
  Single,      // "FwPackage_V2.zip" only
  SingleFlat,  // the package files themselves, no inner archive
  Multiple,    // "FwPackage.zip", "FwPackage_V2.zip", optional "eSIMFwUpdate.zip"
};

struct FwPackage {
  FwLayout layout = FwLayout::Single;
  FwPackageContent v2;                     // FwPackage_V2.zip (or the flat files)
  bool withV2 = true;                      // false: leave FwPackage_V2.zip out
  FwPackageContent legacy;                 // FwPackage.zip (multiple layout)
  bool withLegacy = true;                  // false: leave FwPackage.zip out (multiple layout)
  std::optional<std::vector<ZipEntry>> esim;  // eSIMFwUpdate.zip content (multiple layout)
  std::vector<ZipEntry> extraOuter;        // more entries of the outer archive

  std::vector<ZipEntry> entries() const;   // the outer archive's entries
  void write(const std::string& hostPath) const;
};

// A usable package content: AP folder "AP_<apVer>" with two images and its preloader folder,
// MD folder "MD_<mdVer>", "OP_<carrier>.img", "OEM_<model>.img", "CarrierSwitchTable.xml",
// "download_agent/flash.xml", FwPackageInfo.xml (subsystem "default" and, when given, one more)
// and a scatter template naming the types "AP", "MD", "OP_OTA", "OEM_OTA".
struct StandardPackage {
  std::string subsysId;               // empty: only "default"
  std::string custModel = "default";
  std::string carrier = "default";
  std::string apVer = "AP.1.0";
  std::string mdVer = "MD.1.0";
  std::string opVer = "OP.1.0";
  std::string oemVer = "OEM.1.0";
  FwPackageContent content() const;
};

// The scatter template StandardPackage uses.
ScatterTemplate standardScatterTemplate();

// ---- the other packages ------------------------------------------------------------------

// "cvwwanConfig.flz": the SAR-antenna tables and DEV_OTA images, by name.
void writeSarAntPackage(const std::string& hostPath, const std::vector<ZipEntry>& files);
// "bios_sar.flz": "tlv.bin" with the given bytes, and any more files.
void writeBiosSarPackage(const std::string& hostPath, const std::string& tlvBin,
                         const std::vector<ZipEntry>& more = {});
// "ExtensionFunction.flz": its files (e.g. "mkfs.jffs2.exe" with mode 0755).
void writeExtensionPackage(const std::string& hostPath, const std::vector<ZipEntry>& files);

}  // namespace skerry::test::imagematch
