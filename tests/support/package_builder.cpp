/*
 * Builds ZIP archives for the image-matching tests with minizip, including entries that are broken
 * on purpose. A damaged entry is written raw, with its own deflate output and a CRC chosen at
 * close. Nested archives are made by writing a temporary file, reading its bytes back and storing
 * them as one entry. The package descriptions render their XML through Xml and turn into entry
 * lists by layout. writeZip is where all of them end, and it reports failures through gtest's
 * ADD_FAILURE rather than by returning an error.
 */
#include "tests/support/package_builder.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "tests/support/imagematch_tables.h"
#include "tests/support/machine_root.h"

namespace skerry::test::imagematch {

namespace {

namespace fs = std::filesystem;

// Version 2.0 is the ZIP version that supports deflate and folders; with no Unix mode set it is
// also the whole "version made by" value.
constexpr unsigned kVersionNeeded = 20;
// Host code 3 in the high byte of "version made by" marks the entry as made on Unix, so readers
// take the high 16 bits of the external attributes as a file mode.
constexpr unsigned kMadeByUnix = 3u << 8;

// A trailing slash or backslash both count, so names built on either convention are treated as
// folders.
bool isFolderName(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// Raw deflate (no zlib header), as ZIP stores it.
std::string rawDeflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits make zlib emit raw deflate with no header or trailer; if setup fails the
  // result is empty.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound sizes the buffer so a single Z_FINISH call can finish the stream; the extra room
  // is trimmed off afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Adds one entry and returns false on the first minizip call that fails; the timestamp is fixed,
// so equal entries give equal bytes.
bool addEntry(::zipFile zip, const ZipEntry& entry) {
  const bool folder = isFolderName(entry.name);
  zip_fileinfo info{};
  info.tmz_date.tm_year = 2024;
  info.tmz_date.tm_mon = 0;
  info.tmz_date.tm_mday = 1;
  info.tmz_date.tm_hour = 12;
  uLong versionMadeBy = kVersionNeeded;
  if (entry.unixMode) {
    versionMadeBy |= kMadeByUnix;
    // The file type bits are ORed onto the permission bits and shifted into the high half, so mode
    // 0644 on a file becomes 0100644 << 16.
    const uLong type = folder ? 0040000 : 0100000;
    info.external_fa = (type | *entry.unixMode) << 16;
  } else if (folder) {
    info.external_fa = 0x10;  // the DOS folder attribute
  }
  // Folders never carry data, even if entry.data was filled in.
  const std::string& data = folder ? std::string() : entry.data;
  const bool deflated = !entry.stored && !folder;
  const int method = deflated ? Z_DEFLATED : 0;
  const int level = deflated ? Z_DEFAULT_COMPRESSION : 0;
  // Any damage switches to raw writing: minizip then stores the bytes as given and takes the CRC
  // and size from the close call, rather than working them out itself.
  const bool raw = entry.damage != ZipEntry::Damage::None;

  if (zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level,
                              raw ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, versionMadeBy, 0,
                              0) != ZIP_OK)
    return false;
  // An undamaged entry lets minizip compress and checksum it; writing empty data is skipped and
  // only the close is needed.
  if (!raw) {
    if (!data.empty() &&
        zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK)
      return false;
    return zipCloseFileInZip(zip) == ZIP_OK;
  }
  std::string body = deflated ? rawDeflate(data) : data;
  // Truncation halves the stored body, so 100 compressed bytes become 50, while the size recorded
  // at close stays the full uncompressed length.
  if (entry.damage == ZipEntry::Damage::Truncated) body.resize(body.size() / 2);
  if (!body.empty() && zipWriteInFileInZip(zip, body.data(), static_cast<unsigned>(body.size())) != ZIP_OK)
    return false;
  // The CRC is always taken over the uncompressed data, as ZIP requires, whether or not the body
  // was deflated.
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  // Flipping bits gives a CRC that can never match the data, so extraction fails its check.
  if (entry.damage == ZipEntry::Damage::BadCrc) crc ^= 0xA5A5A5A5u;
  return zipCloseFileInZipRaw64(zip, data.size(), crc) == ZIP_OK;
}

// The random part separates concurrent processes and the counter separates calls within one
// process.
std::string tempArchivePath() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return (fs::temp_directory_path() /
          ("skerry-zip-" + std::to_string(random()) + "-" + std::to_string(counter++) + ".zip"))
      .string();
}

Xml imageElement(const char* name, const PkgImage& image) {
  Xml element(name);
  element.attr("File", image.file).attr("Ver", image.ver).attr("Type", image.type).attr("Count", image.count);
  return element;
}

Xml custModelElement(const PkgCustModel& model) {
  Xml oem = imageElement("OEMFirmware", model.oem);
  // The switch table is a child of the OEMFirmware element, not of CustModel.
  if (model.switchTable) oem.add(Xml("Switch_table").attr("File", *model.switchTable));
  Xml element("CustModel");
  element.attr("id", model.id).add(oem);
  return element;
}

Xml carrierElement(const PkgCarrier& carrier) {
  Xml element("Carrier");
  element.attr("id", carrier.id);
  if (carrier.moduleType) element.add(Xml("Type").attr("value", std::to_string(*carrier.moduleType)));
  if (carrier.ap) element.add(imageElement("APFirmware", *carrier.ap));
  if (carrier.md) element.add(imageElement("MDFirmware", *carrier.md));
  if (carrier.op) element.add(imageElement("OPFirmware", *carrier.op));
  return element;
}

// Output depends only on size, seed and kind, so the same call gives the same bytes every time.
std::string filler(std::size_t size, std::uint32_t seed, bool compressible) {
  std::string out(size, '\0');
  std::mt19937 random(seed);
  if (!compressible) {
    for (char& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
  }
  // Repeated text with a little variation: deflate shrinks it to a few percent.
  const std::string line = "partition image block 0123456789 ";
  for (std::size_t i = 0; i < size; ++i) out[i] = line[i % line.size()];
  // One byte in every 4096 is replaced by a random letter, so blocks are not exact repeats of each
  // other.
  for (std::size_t i = 0; i < size; i += 4096) out[i] = static_cast<char>('A' + random() % 26);
  return out;
}

}  // namespace

ZipEntry zipFile(const std::string& name, const std::string& data) {
  ZipEntry entry;
  entry.name = name;
  entry.data = data;
  return entry;
}

ZipEntry zipFolder(const std::string& name) {
  ZipEntry entry;
  // A trailing separator is added only if none is there, so "a" and "a/" both give "a/".
  entry.name = isFolderName(name) ? name : name + "/";
  return entry;
}

// Parent directories are created first. After a failed entry the loop still tries the rest, and
// each failure is reported as a nonfatal test failure.
void writeZip(const std::string& hostPath, const std::vector<ZipEntry>& entries) {
  const fs::path path(hostPath);
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  ::zipFile zip = zipOpen64(hostPath.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    ADD_FAILURE() << "cannot create " << hostPath;
    return;
  }
  for (const ZipEntry& entry : entries)
    if (!addEntry(zip, entry)) ADD_FAILURE() << "cannot add " << entry.name << " to " << hostPath;
  if (zipClose(zip, nullptr) != ZIP_OK) ADD_FAILURE() << "cannot close " << hostPath;
}

// Builds the archive in a temporary file and returns its bytes; an error while removing the file
// is ignored.
std::string zipBytes(const std::vector<ZipEntry>& entries) {
  const std::string path = tempArchivePath();
  writeZip(path, entries);
  std::string bytes = readTextFile(path);
  std::error_code ignored;
  fs::remove(path, ignored);
  return bytes;
}

ZipEntry zipArchiveEntry(const std::string& name, const std::vector<ZipEntry>& entries) {
  ZipEntry entry = zipFile(name, zipBytes(entries));
  // An archive inside an archive hardly shrinks; storing it keeps the builders quick.
  entry.stored = true;
  return entry;
}

std::string incompressibleData(std::size_t size, std::uint32_t seed) { return filler(size, seed, false); }
std::string compressibleData(std::size_t size, std::uint32_t seed) { return filler(size, seed, true); }

std::string PackageInfo::xml() const {
  Xml root("FwPackageInfo");
  // With a version, each subsystem gets its own OEMSSID with its model and carrier lists.
  if (ver) {
    root.attr("Ver", *ver);
    Xml list("OEMSSIDList");
    for (const PkgSubsystem& subsystem : subsystems) {
      Xml entry("OEMSSID");
      entry.attr("Subsysid", subsystem.subsysId);
      Xml models("CustModelList");
      for (const PkgCustModel& model : subsystem.custModels) models.add(custModelElement(model));
      Xml carriers("CarrierList");
      for (const PkgCarrier& carrier : subsystem.carriers) carriers.add(carrierElement(carrier));
      entry.add(models).add(carriers);
      list.add(entry);
    }
    root.add(list);
    return root.document();
  }
  // The older layout: everything of the first subsystem under the root's CarrierList, the
  // default customer model's image on the list itself.
  Xml list("CarrierList");
  // Only the first subsystem is written in this layout; any others are dropped.
  if (!subsystems.empty()) {
    const PkgSubsystem& subsystem = subsystems.front();
    // The default model's image goes straight onto the list, and the loop below lists every model
    // again, the default one included.
    for (const PkgCustModel& model : subsystem.custModels)
      if (model.id == "default") {
        Xml oem = imageElement("OEMFirmware", model.oem);
        if (model.switchTable) oem.add(Xml("Switch_table").attr("File", *model.switchTable));
        list.add(oem);
        break;
      }
    for (const PkgCustModel& model : subsystem.custModels) list.add(custModelElement(model));
    for (const PkgCarrier& carrier : subsystem.carriers) list.add(carrierElement(carrier));
  }
  root.add(list);
  return root.document();
}

std::string ScatterTemplate::xml() const {
  Xml root("flashtool-config");
  root.attr("version", "2.0");
  // Each section can be left out on its own, so tests can produce a scatter file that lacks
  // general or storage_type.
  if (withGeneral) {
    Xml general("general");
    general.add(Xml("config_version").setText("V2.0.0")).add(Xml("platform").setText("MT6880"));
    root.add(general);
  }
  if (withStorageType) {
    Xml storage("storage_type");
    storage.attr("name", "UFS");
    for (const ScatterPartition& partition : partitions) {
      Xml element("partition_index");
      element.attr("name", partition.name);
      element.add(Xml("partition_name").setText(partition.name));
      if (partition.fileName) element.add(Xml("file_name").setText(*partition.fileName));
      if (partition.isDownload) element.add(Xml("is_download").setText(*partition.isDownload));
      storage.add(element);
    }
    root.add(storage);
  }
  return root.document();
}

// Entries come in a fixed order: package info, then scatter, then the extra files.
std::vector<ZipEntry> FwPackageContent::entries() const {
  std::vector<ZipEntry> out;
  if (info) out.push_back(zipFile("FwPackageInfo.xml", info->xml()));
  if (scatter) out.push_back(zipFile("scatter_demo.xml", scatter->xml()));
  out.insert(out.end(), files.begin(), files.end());
  return out;
}

std::vector<ZipEntry> FwPackage::entries() const {
  std::vector<ZipEntry> out;
  // SingleFlat puts the V2 content at the top level, Single nests it in one inner archive, and
  // Multiple nests each part that is enabled. extraOuter is appended in every layout.
  switch (layout) {
    case FwLayout::SingleFlat:
      out = v2.entries();
      break;
    case FwLayout::Single:
      if (withV2) out.push_back(zipArchiveEntry("FwPackage_V2.zip", v2.entries()));
      break;
    case FwLayout::Multiple:
      if (withLegacy) out.push_back(zipArchiveEntry("FwPackage.zip", legacy.entries()));
      if (withV2) out.push_back(zipArchiveEntry("FwPackage_V2.zip", v2.entries()));
      if (esim) out.push_back(zipArchiveEntry("eSIMFwUpdate.zip", *esim));
      break;
  }
  out.insert(out.end(), extraOuter.begin(), extraOuter.end());
  return out;
}

void FwPackage::write(const std::string& hostPath) const { writeZip(hostPath, entries()); }

ScatterTemplate standardScatterTemplate() {
  ScatterTemplate scatter;
  scatter.partitions = {
      {"SYS0", "preloader_k6880v1_mdot2_datacard.bin", "AP"},
      {"SYS1", "loader_ext-verified.img", "AP"},
      {"SYS2", "loader_ext.img", "AP"},
      {"SYS3", "boot.img", "AP"},
      {"SYS4", "system.img", "AP"},
      {"SYS5", "md1img.img", "MD"},
      {"SYS6", "OP_OTA.img", "OP_OTA"},
      {"SYS7", "OEM_OTA.img", "OEM_OTA"},
      {"SYS8", "DEV_OTA.img", "DEV_OTA"},
      {"SYS30", "NONE", "NONE"},
  };
  return scatter;
}

FwPackageContent StandardPackage::content() const {
  FwPackageContent content;
  const PkgImage ap{"AP_" + apVer, apVer, "AP"};
  const PkgImage md{"MD_" + mdVer, mdVer, "MD"};
  const PkgImage op{"OP_" + carrier + ".img", opVer, "OP_OTA"};
  const PkgImage oem{"OEM_" + custModel + ".img", oemVer, "OEM_OTA"};

  PackageInfo info;
  // Adds the given model and carrier plus a "default" one of each, unless the given one is already
  // "default", so a default entry is not listed twice.
  auto subsystemFor = [&](const std::string& id) {
    PkgSubsystem subsystem;
    subsystem.subsysId = id;
    subsystem.custModels.push_back({custModel, oem});
    if (custModel != "default") subsystem.custModels.push_back({"default", oem});
    subsystem.carriers.push_back({carrier, std::nullopt, ap, md, op});
    if (carrier != "default") subsystem.carriers.push_back({"default", std::nullopt, ap, md, op});
    return subsystem;
  };
  // A named subsystem comes before the "default" one, which is always present.
  if (!subsysId.empty()) info.subsystems.push_back(subsystemFor(subsysId));
  info.subsystems.push_back(subsystemFor("default"));
  content.info = info;
  content.scatter = standardScatterTemplate();

  // The preloader folder sits beside the AP folder, so apVer "1.0" gives "AP_1.0/" and
  // "AP_1.0_preloader/".
  const std::string preloader = ap.file + "_preloader/";
  content.files = {
      zipFolder(ap.file),
      zipFile(ap.file + "/boot.img", compressibleData(4096, 1)),
      zipFile(ap.file + "/system.img", incompressibleData(8192, 2)),
      zipFolder(preloader),
      zipFile(preloader + ap.file + "_preloader_default.bin", incompressibleData(512, 3)),
      zipFile(preloader + "loader_ext-verified.img", incompressibleData(256, 4)),
      zipFolder(md.file),
      zipFile(md.file + "/md1img.img", incompressibleData(8192, 5)),
      zipFile(op.file, compressibleData(2048, 6)),
      zipFile(oem.file, compressibleData(2048, 7)),
      zipFile("CarrierSwitchTable.xml", CarrierSwitchTable{}.xml()),
      zipFolder("download_agent"),
      zipFile("download_agent/flash.xml", "<?xml version=\"1.0\"?><flash/>\n"),
      zipFile("download_agent/da.bin", incompressibleData(1024, 8)),
  };
  return content;
}

void writeSarAntPackage(const std::string& hostPath, const std::vector<ZipEntry>& files) {
  writeZip(hostPath, files);
}

void writeBiosSarPackage(const std::string& hostPath, const std::string& tlvBin, const std::vector<ZipEntry>& more) {
  // tlv.bin is always the first entry, ahead of the extra ones.
  std::vector<ZipEntry> entries{zipFile("tlv.bin", tlvBin)};
  entries.insert(entries.end(), more.begin(), more.end());
  writeZip(hostPath, entries);
}

void writeExtensionPackage(const std::string& hostPath, const std::vector<ZipEntry>& files) {
  writeZip(hostPath, files);
}

}  // namespace skerry::test::imagematch
