#pragma once
// What "tlv.bin" holds once read: the SAR configuration, the SAR tables and the region
// mapping of the PC's BIOS SAR data.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace imagematch::biossar {

inline constexpr std::uint32_t kRootType = 0xF1B0F1B0;
inline constexpr std::uint32_t kSarConfigType = 1;
inline constexpr std::uint32_t kSarTableType = 2;
inline constexpr std::uint32_t kRegionMappingType = 3;

inline constexpr std::uint32_t kSarTableVersionType = 0x10001;
inline constexpr std::uint32_t kSarTableFormatVersionType = 0x10002;
inline constexpr std::uint32_t kSarTableListType = 0x10003;
inline constexpr std::uint32_t kBiosConfigListType = 0x10004;
inline constexpr std::uint32_t kSarTableHeaderType = 0x10005;
inline constexpr std::uint32_t kFirstRecordType = 0x10006;
inline constexpr std::uint32_t kFirstTaSarRecordType = 0x1000C;
inline constexpr std::uint32_t kLastRecordType = 0x10011;
inline constexpr std::uint32_t kRegionVersionType = 0x10012;
inline constexpr std::uint32_t kRegionListType = 0x10013;
inline constexpr std::uint32_t kSarSwitchListType = 0x10014;
inline constexpr std::uint32_t kSarControlModeType = 0x10015;

inline constexpr std::uint8_t kBodySarKind = 1;
inline constexpr std::uint8_t kTaSarFccKind = 2;
inline constexpr std::uint8_t kTaSarIsedKind = 3;

struct SarTableEntry {
  std::uint16_t tableIndex = 0;
  std::uint8_t sarAlgorithm = 0;
  std::uint8_t dbOffsetEnable = 0;
};

struct BiosConfigEntry {
  std::uint8_t region = 0;
  std::uint8_t deviceMode = 0;
  std::uint8_t coSarModeCount = 0;
  std::uint8_t coSarMode = 0;
  std::uint8_t tableIndex = 0;
};

struct SarSwitchEntry {
  std::uint8_t region = 0;
  std::uint8_t sarType = 0;
  std::uint8_t dbOffsetEnable = 0;
};

struct BandEntry {
  std::uint8_t rat = 0;
  std::uint16_t band = 0;
  std::vector<std::int16_t> values;  // in the order of the record layout's names
};

struct SarRecord {
  std::vector<BandEntry> bands;  // one or two
};

struct SarTable {
  std::uint8_t kind = 0;
  std::uint8_t number = 0;
  std::map<std::uint32_t, std::vector<SarRecord>> recordsByType;  // file order within a type
};

struct RegionEntry {
  std::uint16_t mcc = 0;  // 0 = the default row
  std::uint8_t region = 0;
  std::string country;    // at most three characters
};

struct TlvCollection {
  std::string sarTableVersion;
  std::string sarTableFormatVersion;
  std::vector<SarTableEntry> sarTables;
  std::vector<BiosConfigEntry> biosConfigs;
  std::vector<SarSwitchEntry> sarSwitches;
  int sarControlMode = 1;
  std::vector<SarTable> tables;
  std::string regionVersion;
  std::vector<RegionEntry> regions;
};

// The layout of one record type: the value names of its first band and, for two-band
// records, of its second.
struct RecordLayout {
  std::uint32_t type;
  bool taSar;
  std::vector<const char*> firstBand;
  std::vector<const char*> secondBand;

  std::size_t bandCount() const { return secondBand.empty() ? 1 : 2; }
  std::size_t size() const { return 4 + 2 * firstBand.size() + (secondBand.empty() ? 0 : 4 + 2 * secondBand.size()); }
};

// The layout of a record type, or null for a type that is no record.
const RecordLayout* recordLayout(std::uint32_t type);

}  // namespace imagematch::biossar
