/*
 * Encodes and decodes the modem's little-endian wire payloads, assembling and reading every
 * multi-byte value by byte shifts so the result does not depend on host byte order. NVM records
 * are a 12-byte header of three u32 followed by the data. The package-information encoder starts
 * from a zero-filled 436-byte buffer and writes each field in place at its fixed offset. The
 * PCIe-only list is a u32 count followed by 32-byte entries, each a 28-byte name and an int32
 * value. Decoders check sizes before reading and report failure rather than read past their input.
 */
#include "common/modem_records.h"

#include <algorithm>
#include <cstring>

namespace modem_records {

void putU32(Bytes& out, std::uint32_t value) {
  // Low byte first: 0x12345678 appends 78 56 34 12.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The cast keeps the two's-complement bits, so -1 is written FF FF FF FF.
void putI32(Bytes& out, std::int32_t value) { putU32(out, static_cast<std::uint32_t>(value)); }

std::uint32_t readU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t readU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

Bytes encodeU32(std::uint32_t value) {
  Bytes out;
  putU32(out, value);
  return out;
}

bool decodeU32(const std::uint8_t* data, std::size_t size, std::uint32_t& value) {
  // A null pointer or a size short or long of 4 returns false and leaves value untouched.
  if (data == nullptr || size != 4) return false;
  value = readU32(data);
  return true;
}

Bytes encodeU32Pair(std::uint32_t first, std::uint32_t second) {
  Bytes out;
  putU32(out, first);
  putU32(out, second);
  return out;
}

bool decodeU32Pair(const std::uint8_t* data, std::size_t size, std::uint32_t& first,
                   std::uint32_t& second) {
  if (data == nullptr || size != 8) return false;
  first = readU32(data);
  second = readU32(data + 4);
  return true;
}

Bytes encodeNvmReadRequest(std::uint32_t fileId, std::uint32_t recordId) {
  return encodeU32Pair(fileId, recordId);
}

bool decodeNvmReadRequest(const std::uint8_t* data, std::size_t size, std::uint32_t& fileId,
                          std::uint32_t& recordId) {
  return decodeU32Pair(data, size, fileId, recordId);
}

Bytes encodeNvmRecord(std::uint32_t fileId, std::uint32_t recordId, const Bytes& data) {
  Bytes out;
  out.reserve(kNvmHeaderBytes + data.size());
  putU32(out, fileId);
  putU32(out, recordId);
  putU32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

NvmDecode decodeNvmRecord(const std::uint8_t* data, std::size_t size, NvmRecord& out) {
  // Reset first so a failed decode never leaves fields of an earlier record in out.
  out = NvmRecord{};
  // Past this check size is at least 12, so size - kNvmHeaderBytes below cannot wrap.
  if (data == nullptr || size < kNvmHeaderBytes) return NvmDecode::ShortHeader;
  out.fileId = readU32(data);
  out.recordId = readU32(data + 4);
  out.dataLength = readU32(data + 8);
  // Compared without adding to Data_len, which the modem may state as anything up to 2^32-1.
  if (size - kNvmHeaderBytes < out.dataLength) return NvmDecode::ShortData;
  out.data.assign(data + kNvmHeaderBytes, data + kNvmHeaderBytes + out.dataLength);
  return NvmDecode::Ok;
}

namespace {

void putText(Bytes& out, std::size_t offset, const std::string& text, bool erased) {
  std::uint8_t* field = out.data() + offset;
  if (erased) {
    // Erased fields are 0xFF over all 40 bytes, which packageText reads back as empty.
    std::memset(field, 0xFF, kPackageTextBytes);
    return;
  }
  // Only the text bytes are copied; the buffer is already zero, so a shorter text ends in NULs,
  // while a text of 40 bytes or more fills the field with no NUL.
  std::memcpy(field, text.data(), std::min(text.size(), kPackageTextBytes));
}

// Writes in place rather than appending like putU32; the buffer must already reach offset + 4.
void putI32At(Bytes& out, std::size_t offset, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

Bytes encodeFwPackageInfo(const FwPackageInfoFields& f) {
  // Zero-filled so every byte not written below, such as text tails, reads as 0.
  Bytes out(kFwPackageInfoBytes, 0);
  putI32At(out, kOffCurCarrierId, f.curCarrierId);
  putI32At(out, kOffLockCarrierId, f.lockCarrierId);
  putI32At(out, kOffLockMode, f.lockMode);
  putI32At(out, kOffAutoMode, f.autoMode);
  for (std::size_t i = 0; i < f.int32Reserved.size(); ++i)
    putI32At(out, kOffInt32Reserved + 4 * i, f.int32Reserved[i]);
  putText(out, kOffAp, f.ap, f.apErased);
  putText(out, kOffModem, f.modem, f.modemErased);
  putText(out, kOffOemOta, f.oemOta, f.oemOtaErased);
  putText(out, kOffOpOta, f.opOta, f.opOtaErased);
  putText(out, kOffSarAnt, f.sarAnt, f.sarAntErased);
  for (std::size_t i = 0; i < kPackageReservedTexts; ++i)
    putText(out, kOffCharReserved + kPackageTextBytes * i, f.charReserved[i], false);
  return out;
}

std::string packageText(const std::uint8_t* field) {
  // Only the first byte is tested, so a field whose first byte is not 0xFF is read as text even if
  // later bytes are 0xFF.
  if (field[0] == 0xFF) return {};
  std::size_t n = 0;
  while (n < kPackageTextBytes - 1 && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

Bytes encodeSubsystemId(std::uint16_t vendorId, std::uint16_t deviceId) {
  // Each 16-bit ID is stored low byte first: vendor 0x1234 gives 34 12.
  return Bytes{static_cast<std::uint8_t>(vendorId & 0xFF), static_cast<std::uint8_t>(vendorId >> 8),
               static_cast<std::uint8_t>(deviceId & 0xFF), static_cast<std::uint8_t>(deviceId >> 8)};
}

Bytes encodePcieOnlyList(const std::array<std::int32_t, kDualIpcEntries>& values) {
  Bytes out(kDualIpcListBytes, 0);
  // The count goes in one byte; the other three count bytes stay zero from the fill, which reads
  // back as the u32 6.
  out[0] = static_cast<std::uint8_t>(kDualIpcEntries);
  for (std::size_t i = 0; i < kDualIpcEntries; ++i) {
    // Entries start after the 4-byte count: entry 5 starts at 164, its value at 192, ending at
    // 196.
    const std::size_t base = 4 + i * kDualIpcEntryBytes;
    // The cut to 27 bytes keeps at least one zero in the 28-byte name field; every name in
    // kDualIpcNames is shorter than that.
    const std::size_t nameLength = std::min(std::strlen(kDualIpcNames[i]), kDualIpcNameBytes - 1);
    std::memcpy(out.data() + base, kDualIpcNames[i], nameLength);
    putI32At(out, base + kDualIpcNameBytes, values[i]);
  }
  return out;
}

bool decodePcieOnlyList(const std::uint8_t* data, std::size_t size, std::vector<DualIpcEntry>& out) {
  out.clear();
  if (data == nullptr || size < 4) return false;
  const std::uint32_t count = readU32(data);
  // The division test comes first so count * kDualIpcEntryBytes cannot overflow; the exact size
  // test then rejects any trailing byte, so 196 bytes accept only count 6.
  if (count > (size - 4) / kDualIpcEntryBytes || size != 4 + count * kDualIpcEntryBytes) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = data + 4 + i * kDualIpcEntryBytes;
    // A name with no NUL in its 28 bytes is taken as all 28.
    std::size_t n = 0;
    while (n < kDualIpcNameBytes && entry[n] != 0) ++n;
    out.push_back(DualIpcEntry{std::string(reinterpret_cast<const char*>(entry), n),
                               static_cast<std::int32_t>(readU32(entry + kDualIpcNameBytes))});
  }
  return true;
}

}  // namespace modem_records
