/*
 * Parses the bytes of tlv.bin into a TlvCollection. Each TLV is an 8-byte header, a little-endian
 * 32-bit type and 32-bit length, followed by its value. A root TLV spans the whole buffer and
 * holds configuration, table and region TLVs, which walk visits and hands to one reader each.
 * Unknown types only warn and are skipped, while any bounds or size mismatch logs corruption and
 * stops the whole read with false.
 */
#include "imagematch/biossar/tlv_reader.h"

#include "imagematch/biossar/console_log.h"

namespace imagematch::biossar {

namespace {

constexpr std::uint64_t kHeaderSize = 8;

// Reads little-endian values: bytes 0x34 0x12 give u16 0x1234, and u32 joins two such halves, low
// half first.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  std::uint64_t size() const { return data_.size(); }
  // Callers have checked that the bytes lie inside the buffer.
  std::uint8_t u8(std::uint64_t at) const { return static_cast<std::uint8_t>(data_[at]); }
  std::uint16_t u16(std::uint64_t at) const {
    return static_cast<std::uint16_t>(u8(at) | static_cast<unsigned>(u8(at + 1)) << 8);
  }
  std::int16_t i16(std::uint64_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u32(std::uint64_t at) const {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  }
  std::string_view view(std::uint64_t at, std::uint64_t length) const { return data_.substr(at, length); }

 private:
  std::string_view data_;
};

struct Tlv {
  std::uint32_t type;
  std::uint64_t value;   // offset of the value
  std::uint64_t length;
};

// Logs the corruption message and returns false, so callers can write return corrupt().
bool corrupt() {
  consoleLog(kError, "TLV data is corrupted");
  return false;
}

// Visits the TLVs that fill [begin, end) exactly; false when a header or a value runs past
// the end or the visitor rejects one.
template <typename Visit>
bool walk(const Bytes& bytes, std::uint64_t begin, std::uint64_t end, Visit visit) {
  std::uint64_t offset = begin;
  while (offset < end) {
    if (end - offset < kHeaderSize) return corrupt();
    const Tlv tlv{bytes.u32(offset), offset + kHeaderSize, bytes.u32(offset + 4)};
    // Compared as a remainder rather than as value + length, so a huge length cannot wrap around;
    // value never exceeds end here because the header check passed.
    if (tlv.length > end - tlv.value) return corrupt();
    if (!visit(tlv)) return false;
    // The next TLV starts right after this value, so siblings must be packed with no gap.
    offset = tlv.value + tlv.length;
  }
  return true;
}

// A text must end with its terminator inside its length.
bool readText(const Bytes& bytes, const Tlv& tlv, std::string& out) {
  const std::string_view value = bytes.view(tlv.value, tlv.length);
  // Text stops at the first zero; any bytes after it within the length are ignored.
  const std::size_t zero = value.find('\0');
  if (zero == std::string_view::npos) return corrupt();
  out.assign(value.substr(0, zero));
  return true;
}

// A list must be a whole number of entries; an empty list passes and adds nothing.
bool entrySizeFits(const Tlv& tlv, std::uint64_t entrySize) { return tlv.length % entrySize == 0 || corrupt(); }

bool wellFormedSarTableVersion(const std::string& version) {
  // Four groups of four characters joined by dots, 19 in all; a mismatch only warns, and the
  // version is kept.
  return version.size() == 19 && version[4] == '.' && version[9] == '.' && version[14] == '.';
}

bool readSarConfig(const Bytes& bytes, const Tlv& parent, TlvCollection& out) {
  consoleLog(kInfo, "Start to fetch SarConfigFile");
  return walk(bytes, parent.value, parent.value + parent.length, [&](const Tlv& tlv) {
    switch (tlv.type) {
      case kSarTableVersionType:
        if (!readText(bytes, tlv, out.sarTableVersion)) return false;
        if (!wellFormedSarTableVersion(out.sarTableVersion)) consoleLog(kWarning, "SarTableVersion format error");
        return true;
      case kSarTableFormatVersionType:
        return readText(bytes, tlv, out.sarTableFormatVersion);
      case kSarTableListType:
        if (!entrySizeFits(tlv, 4)) return false;
        for (std::uint64_t at = tlv.value; at < tlv.value + tlv.length; at += 4)
          out.sarTables.push_back({bytes.u16(at), bytes.u8(at + 2), bytes.u8(at + 3)});
        return true;
      case kBiosConfigListType:
        if (!entrySizeFits(tlv, 5)) return false;
        for (std::uint64_t at = tlv.value; at < tlv.value + tlv.length; at += 5)
          out.biosConfigs.push_back({bytes.u8(at), bytes.u8(at + 1), bytes.u8(at + 2), bytes.u8(at + 3), bytes.u8(at + 4)});
        return true;
      case kSarSwitchListType:
        if (!entrySizeFits(tlv, 3)) return false;
        for (std::uint64_t at = tlv.value; at < tlv.value + tlv.length; at += 3)
          out.sarSwitches.push_back({bytes.u8(at), bytes.u8(at + 1), bytes.u8(at + 2)});
        return true;
      case kSarControlModeType:
        // Only the first byte is used; without this TLV the mode stays at 1.
        if (tlv.length < 1) return corrupt();
        out.sarControlMode = bytes.u8(tlv.value);
        return true;
      default:
        consoleLog(kWarning, "Unknown TLV type");
        return true;
    }
  });
}

// A band is the RAT byte, one unread byte, the 16-bit band and then signed 16-bit values, 4 + 2 *
// valueCount bytes.
BandEntry readBand(const Bytes& bytes, std::uint64_t at, std::size_t valueCount) {
  BandEntry band;
  band.rat = bytes.u8(at);
  band.band = bytes.u16(at + 2);
  for (std::size_t i = 0; i < valueCount; ++i) band.values.push_back(bytes.i16(at + 4 + 2 * i));
  return band;
}

bool readSarTable(const Bytes& bytes, const Tlv& parent, TlvCollection& out) {
  consoleLog(kInfo, "Start to fetch SarTableFIle");
  SarTable table;
  const bool read = walk(bytes, parent.value, parent.value + parent.length, [&](const Tlv& tlv) {
    // A later header TLV overwrites the kind and number from an earlier one.
    if (tlv.type == kSarTableHeaderType) {
      if (tlv.length < 2) return corrupt();
      table.kind = bytes.u8(tlv.value);
      table.number = bytes.u8(tlv.value + 1);
      return true;
    }
    const RecordLayout* layout = recordLayout(tlv.type);
    if (!layout) {
      consoleLog(kWarning, "Unknown TLV type");
      return true;
    }
    // Only a shorter value is rejected; bytes past the layout's size are ignored.
    if (tlv.length < layout->size()) return corrupt();
    SarRecord record;
    record.bands.push_back(readBand(bytes, tlv.value, layout->firstBand.size()));
    if (!layout->secondBand.empty())
      record.bands.push_back(readBand(bytes, tlv.value + 4 + 2 * layout->firstBand.size(), layout->secondBand.size()));
    table.recordsByType[tlv.type].push_back(std::move(record));
    return true;
  });
  // The table is kept only when all its TLVs were read.
  if (read) out.tables.push_back(std::move(table));
  return read;
}

bool readRegionMapping(const Bytes& bytes, const Tlv& parent, TlvCollection& out) {
  consoleLog(kInfo, "Start to fetch RegionMappingFile");
  return walk(bytes, parent.value, parent.value + parent.length, [&](const Tlv& tlv) {
    switch (tlv.type) {
      case kRegionVersionType:
        return readText(bytes, tlv, out.regionVersion);
      case kRegionListType:
        if (!entrySizeFits(tlv, 6)) return false;
        // Each 6-byte entry is a 16-bit mcc, a region byte and three country bytes.
        for (std::uint64_t at = tlv.value; at < tlv.value + tlv.length; at += 6) {
          // Exactly three characters, not a terminated string; a zero ends it early.
          std::string_view country = bytes.view(at + 3, 3);
          country = country.substr(0, country.find('\0'));
          out.regions.push_back({bytes.u16(at), bytes.u8(at + 2), std::string(country)});
        }
        return true;
      default:
        consoleLog(kWarning, "Unknown TLV type");
        return true;
    }
  });
}

}  // namespace

bool readTlv(std::string_view data, TlvCollection& collection) {
  const Bytes bytes(data);
  // The root length must equal exactly the bytes after its header, so trailing data is rejected as
  // corruption.
  if (bytes.size() < kHeaderSize || bytes.u32(4) != bytes.size() - kHeaderSize) return corrupt();
  if (bytes.u32(0) != kRootType) {
    consoleLog(kError, "Root TLV data is not found");
    return false;
  }
  return walk(bytes, kHeaderSize, bytes.size(), [&](const Tlv& tlv) {
    switch (tlv.type) {
      case kSarConfigType: return readSarConfig(bytes, tlv, collection);
      case kSarTableType: return readSarTable(bytes, tlv, collection);
      case kRegionMappingType: return readRegionMapping(bytes, tlv, collection);
      default:
        consoleLog(kWarning, "Unknown TLV type");
        return true;
    }
  });
}

}  // namespace imagematch::biossar
