/*
 * Finds the WWAN configuration structure in the machine's SMBIOS table, checks its GUID, turns its
 * fields into a dotted hexadecimal identifier and stores that in the registry and in a caller's
 * buffer. SetWwanConfigID drives the chain: it calls DumpKnownOrvkStructSmbios, which fetches the
 * raw table in two calls and hands it to smbios::findStructure. ProcWWANConfigIDType then decodes
 * the found bytes into the static m_strWWANConfigID, which SetWwanConfigID reads back.
 */
#include "service/platform/smbios.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "common/text_conversion.h"
#include "os/smbios.h"
#include "os/system_error.h"
#include "service/platform/smbios_walk.h"
#include "service/registry/registry.h"
#include "service/worker/tracing.h"

std::string SMBIOS::m_strWWANConfigID;

namespace {

constexpr std::uint8_t kWwanConfigType = 133;
constexpr std::size_t kWwanConfigLength = 44;

// {7895B4F9-924D-410A-9639-123862B28A63} as it lies in the structure.
constexpr std::uint8_t kWwanConfigGuid[16] = {0xF9, 0xB4, 0x95, 0x78, 0x4D, 0x92, 0x0A, 0x41,
                                              0x96, 0x39, 0x12, 0x38, 0x62, 0xB2, 0x8A, 0x63};

// Little-endian: the bytes C3 14 give 0x14C3.
std::uint16_t readWord(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

std::uint32_t readDword(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// Lower-case hexadecimal, left-padded with "0" to `minDigits`.
std::string hexText(std::uint32_t value, int minDigits) {
  char text[16];
  // The width comes from minDigits, and wider values are never cut: 0x4d75 with 4 digits gives
  // "4d75", 0 gives "0000" and 0x12345 gives "12345". Sixteen chars hold any 32-bit value.
  std::snprintf(text, sizeof text, "%0*x", minDigits, static_cast<unsigned>(value));
  return text;
}

}  // namespace

bool SMBIOS::SetWwanConfigID(char* buffer, std::size_t bufferSize) {
  // Zeroing first leaves an empty string on every false return, and it supplies the terminator the
  // copy below does not write.
  if (buffer != nullptr) std::memset(buffer, 0, bufferSize);
  if (!DumpKnownOrvkStructSmbios(kWwanConfigurationStruct)) {
    WriteTraceLine("SMBIOS::SetWwanConfigID : \t Get WWAN CONFIG ID from SMBIOS FAILED\n");
    return false;
  }
  const std::string id = m_strWWANConfigID;
  // The registry is written before the size check, so a false return for a small buffer still
  // leaves the identifier stored there.
  if (Registry::setWwanDeviceConfigurationID(text::utf8ToWide(id)) != ERROR_SUCCESS) return false;
  // Copy only what fits with its terminator: a longer identifier would be cut into a wrong one.
  if (buffer == nullptr || id.size() + 1 > bufferSize) {
    WriteTraceLine("SMBIOS::SetWwanConfigID : identifier does not fit its buffer: %zu\n", id.size());
    return false;
  }
  std::memcpy(buffer, id.data(), id.size());
  return true;
}

bool SMBIOS::DumpKnownOrvkStructSmbios(int structKind) {
  if (structKind != kWwanConfigurationStruct) return false;
  // With no buffer, the call only reports the size the table needs.
  const DWORD size = os::getSystemFirmwareTable(os::RSMB, 0, nullptr, 0);
  if (size == 0) {
    WriteTraceLine("SMBIOS::DumpKnownOrvkStructSmbios : GetSystemFirmwareTable failed: %lu\n",
                   static_cast<unsigned long>(os::lastError()));
    return false;
  }
  std::vector<std::uint8_t> table;
  try {
    table.resize(size);
  } catch (const std::bad_alloc&) {
    WriteTraceLine(
        "SMBIOS::DumpKnownOrvkStructSmbios : Can not allocate memory for recevice SMBIOS/DMI table\n");
    return false;
  }
  const DWORD read = os::getSystemFirmwareTable(os::RSMB, 0, table.data(), size);
  // A table that grew between the two calls (read > size) is refused; otherwise the vector is
  // trimmed to the bytes actually written.
  if (read == 0 || read > size) {
    WriteTraceLine("SMBIOS::DumpKnownOrvkStructSmbios : GetSystemFirmwareTable failed: %lu\n",
                   static_cast<unsigned long>(os::lastError()));
    return false;
  }
  table.resize(read);

  // The length must be exactly 44; a type-133 structure of another length is skipped.
  const smbios::Structure found = smbios::findStructure(table, kWwanConfigType, kWwanConfigLength);
  if (found.data == nullptr) {
    WriteTraceLine("SMBIOS::DumpOrvkSpecialStruct : Can not find type: %d in SMBIOS table\n",
                   static_cast<int>(kWwanConfigType));
    return false;
  }
  return ProcWWANConfigIDType(found.data, found.length);
}

bool SMBIOS::ProcWWANConfigIDType(const std::uint8_t* structure, std::size_t length) {
  // This guard keeps every read below, up to offset 43, inside the structure.
  if (structure == nullptr || length < kWwanConfigLength) return false;
  WriteTraceLine("SMBIOS::ProcWWANConfigIDType : Length: 0x%X\n", static_cast<unsigned>(structure[1]));
  WriteTraceLine("SMBIOS::ProcWWANConfigIDType : Handle: 0x%X\n", static_cast<unsigned>(readWord(structure + 2)));
  if (std::memcmp(structure + 4, kWwanConfigGuid, sizeof kWwanConfigGuid) != 0) {
    WriteTraceLine("SMBIOS::ProcWWANConfigIDType : -- GUID check FAILED\n");
    return false;
  }
  WriteTraceLine("SMBIOS::ProcWWANConfigIDType : GUID check OK\n");

  // Bytes 21-22, little-endian, with no padding: 0x14c3 gives "14c3".
  const std::string firstComponent = hexText(readWord(structure + 21), 1);
  static constexpr const char* kNibbleNames[4] = {"DeviceModel", "SizeModel", "PinModel", "Reserved"};
  std::string modelId;
  // Each of bytes 23-26 must be a single hex digit, so 1,0,2,0 gives "1020", while a byte of 16
  // fails the whole decode.
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t nibble = structure[23 + i];
    if (nibble > 15) {
      WriteTraceLine("SMBIOS::ProcWWANConfigIDType : Invalid pWWANConfigID->WwanModelId.%s: 0x%x\n",
                     kNibbleNames[i], static_cast<unsigned>(nibble));
      return false;
    }
    modelId += hexText(nibble, 1);
  }
  // Bytes 27-30 and 40-43 are read as dwords padded to four digits, so 0x4d75 gives "4d75" and 0
  // gives "0000".
  const std::string productId = hexText(readDword(structure + 27), 4);
  const std::string reserved = hexText(readDword(structure + 40), 4);
  WriteTraceLine("SMBIOS::ProcWWANConfigIDType : strModeID: %s\n", modelId.c_str());
  WriteTraceLine("SMBIOS::ProcWWANConfigIDType : strProductId: %s\n", productId.c_str());
  WriteTraceLine("SMBIOS::ProcWWANConfigIDType : strReserved: %s\n", reserved.c_str());
  // With the values above, this joins to "14c3.1020.4d75.0000"; only a successful decode
  // overwrites the previous identifier.
  m_strWWANConfigID = firstComponent + "." + modelId + "." + productId + "." + reserved;
  WriteTraceLine("SMBIOS::ProcWWANConfigIDType : %s\n", m_strWWANConfigID.c_str());
  WriteTraceLine("SMBIOS::ProcWWANConfigIDType : --\n");
  return true;
}
