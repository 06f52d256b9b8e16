#pragma once
// Wire layouts of the modem's vendor device-service payloads that both ends must agree on:
// the NVM record read request and record (mbim_nvm_lid_rw), the firmware-package information
// record, the PCIe-only configuration list and the small little-endian value payloads.
// The service decodes what the simulator encodes with these same functions, so a layout
// error cannot hide behind two matching mistakes. No platform headers, no service types.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modem_records {

using Bytes = std::vector<std::uint8_t>;

// ---- Little-endian helpers ----
void putU32(Bytes& out, std::uint32_t value);
void putI32(Bytes& out, std::int32_t value);
std::uint32_t readU32(const std::uint8_t* p);
std::uint16_t readU16(const std::uint8_t* p);

// A payload that is exactly one u32 (eSIM restriction, CXP state, RAT configuration).
Bytes encodeU32(std::uint32_t value);
// False unless `size` is exactly 4.
bool decodeU32(const std::uint8_t* data, std::size_t size, std::uint32_t& value);
// Two u32 in order (boot mode and time-out; port number and port status).
Bytes encodeU32Pair(std::uint32_t first, std::uint32_t second);
bool decodeU32Pair(const std::uint8_t* data, std::size_t size, std::uint32_t& first,
                   std::uint32_t& second);

// ---- NVM records ----
inline constexpr std::uint32_t kNvmHeaderBytes = 12;  // File_Id, Record_Id, Data_len
inline constexpr std::uint32_t kNvmReadRequestBytes = 8;
inline constexpr std::uint32_t kNvmRecordId = 1;
inline constexpr std::uint32_t kFileFwPackageInfo = 2243;
inline constexpr std::uint32_t kFileSimSlot = 61226;
inline constexpr std::uint32_t kFileSubsystemId = 2253;
inline constexpr std::uint32_t kFileBootSignature = 2247;
inline constexpr std::uint32_t kFwPackageInfoBytes = 436;
inline constexpr std::uint32_t kSimSlotBytes = 4;
inline constexpr std::uint32_t kSubsystemIdBytes = 4;
inline constexpr std::uint32_t kBootSignatureBytes = 4;

// Record read request: File_Id, Record_Id.
Bytes encodeNvmReadRequest(std::uint32_t fileId, std::uint32_t recordId);
bool decodeNvmReadRequest(const std::uint8_t* data, std::size_t size, std::uint32_t& fileId,
                          std::uint32_t& recordId);

struct NvmRecord {
  std::uint32_t fileId = 0;
  std::uint32_t recordId = 0;
  std::uint32_t dataLength = 0;  // Data_len as the header states it
  Bytes data;                    // exactly dataLength bytes when decoded whole
};

// A record (read answer or write request): the 12-byte header and the data.
Bytes encodeNvmRecord(std::uint32_t fileId, std::uint32_t recordId, const Bytes& data);

enum class NvmDecode {
  Ok,
  ShortHeader,  // fewer than 12 bytes: no header to read
  ShortData,    // the header was read, but fewer than Data_len bytes follow it
};
// Decodes the header whenever 12 bytes are there (so a caller can report what it stated),
// and the data only when all Data_len bytes are there. Bytes after the data are ignored.
NvmDecode decodeNvmRecord(const std::uint8_t* data, std::size_t size, NvmRecord& out);

// ---- Firmware-package information (record 2243, 436 bytes) ----
inline constexpr std::size_t kPackageTextBytes = 40;
inline constexpr std::size_t kPackageReservedTexts = 5;
inline constexpr std::size_t kOffCurCarrierId = 0;
inline constexpr std::size_t kOffLockCarrierId = 4;
inline constexpr std::size_t kOffLockMode = 8;
inline constexpr std::size_t kOffAutoMode = 12;
inline constexpr std::size_t kOffInt32Reserved = 16;
inline constexpr std::size_t kOffAp = 36;
inline constexpr std::size_t kOffModem = 76;
inline constexpr std::size_t kOffOemOta = 116;
inline constexpr std::size_t kOffOpOta = 156;
inline constexpr std::size_t kOffSarAnt = 196;
inline constexpr std::size_t kOffCharReserved = 236;

struct FwPackageInfoFields {
  std::int32_t curCarrierId = 0;
  std::int32_t lockCarrierId = 0;
  std::int32_t lockMode = 0;
  std::int32_t autoMode = 0;
  std::array<std::int32_t, 5> int32Reserved{};
  // Texts as the modem keeps them; more than 40 bytes are cut to 40. An "erased" field (all
  // 0xFF, as a fresh NVM reads) is written by giving `erased` for it.
  std::string ap, modem, oemOta, opOta, sarAnt;
  std::array<std::string, kPackageReservedTexts> charReserved{};
  bool apErased = false, modemErased = false, oemOtaErased = false, opOtaErased = false,
       sarAntErased = false;
};
Bytes encodeFwPackageInfo(const FwPackageInfoFields& fields);

// A 40-byte text field: empty when its first byte is 0xFF (erased NVM), otherwise its bytes up
// to the first NUL and never more than 39, so the text always ends inside its field.
std::string packageText(const std::uint8_t* field);

// ---- Subsystem ID (record 2253) ----
Bytes encodeSubsystemId(std::uint16_t vendorId, std::uint16_t deviceId);

// ---- PCIe-only configuration list (NVM service, CID 2; 196 bytes) ----
inline constexpr std::size_t kDualIpcEntries = 6;
inline constexpr std::size_t kDualIpcNameBytes = 28;
inline constexpr std::size_t kDualIpcEntryBytes = 32;
inline constexpr std::size_t kDualIpcListBytes = 4 + kDualIpcEntries * kDualIpcEntryBytes;
inline constexpr std::array<const char*, kDualIpcEntries> kDualIpcNames = {
    "dual_ipc_mode",   "ap_logging_interface", "md_logging_interface",
    "md_at_interface", "ap_pcie_port_config",  "md_pcie_port_config"};

struct DualIpcEntry {
  std::string name;
  std::int32_t value = 0;
};
// The list with the six names in order and these values, always 196 bytes.
Bytes encodePcieOnlyList(const std::array<std::int32_t, kDualIpcEntries>& values);
// Any count up to what fits; false when the count and the size disagree.
bool decodePcieOnlyList(const std::uint8_t* data, std::size_t size, std::vector<DualIpcEntry>& out);

}  // namespace modem_records
