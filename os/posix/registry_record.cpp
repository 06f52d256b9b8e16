/*
 * Writes a key's record in the byte layout its header describes, and reads it back. encodeRecord
 * appends each field little-endian through put32, put64 and putUnits, then adds a CRC-32 of
 * everything before it. decodeRecord checks that checksum first, then walks the body with a Reader
 * that checks bounds and stops before the checksum. The caller's record changes only when every
 * field parses and no byte is left over. Each value's folded name is computed again on reading,
 * since it is never stored.
 */
#include "os/posix/registry_record.h"

#include <array>
#include <cstring>

#include "os/posix/registry_names.h"

namespace os::reg {

namespace {

constexpr char kMagic[4] = {'S', 'K', 'R', 'G'};
constexpr std::uint32_t kVersion = 1;

std::uint32_t crc32(const char* data, std::size_t size) {
  // The table for the reflected CRC-32 polynomial 0xEDB88320, built on first use and shared
  // afterwards.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i)
    crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void put32(std::string& out, std::uint32_t value) {
  // Lowest byte first: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void putUnits(std::string& out, const std::u16string& units) {
  // The length counts units, not bytes: a name of 3 units takes 4 + 6 bytes.
  put32(out, static_cast<std::uint32_t>(units.size()));
  for (char16_t unit : units) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
}

class Reader {
 public:
  // bytes_ is held by reference, so the string must outlive the Reader; end_ is the first byte not
  // to read.
  Reader(const std::string& bytes, std::size_t end) : bytes_(bytes), end_(end) {}

  bool get32(std::uint32_t& value) {
    // Tests the room left rather than adding to pos_; since every read checks before it advances,
    // pos_ never passes end_.
    if (end_ - pos_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool get64(std::uint64_t& value) {
    std::uint32_t low = 0, high = 0;
    if (!get32(low) || !get32(high)) return false;
    value = (static_cast<std::uint64_t>(high) << 32) | low;
    return true;
  }
  bool getUnits(std::u16string& units) {
    std::uint32_t count = 0;
    // Compares the count with the whole units left: with 5 bytes left, at most 2 units fit.
    if (!get32(count) || (end_ - pos_) / 2 < count) return false;
    units.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes_[pos_]) |
                                       (static_cast<unsigned char>(bytes_[pos_ + 1]) << 8));
      pos_ += 2;
    }
    return true;
  }
  bool getBytes(std::vector<std::uint8_t>& data) {
    std::uint32_t count = 0;
    if (!get32(count) || end_ - pos_ < count) return false;
    data.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + count));
    pos_ += count;
    return true;
  }
  bool skipMagic() {
    if (end_ - pos_ < 4 || std::memcmp(bytes_.data() + pos_, kMagic, 4) != 0) return false;
    pos_ += 4;
    return true;
  }
  bool atEnd() const { return pos_ == end_; }

 private:
  const std::string& bytes_;
  std::size_t end_;
  std::size_t pos_ = 0;
};

}  // namespace

// A linear scan over folded names, so the caller must pass a name that is already folded; null
// when no value matches. The pointer is invalidated once values grows.
StoredValue* KeyRecord::find(const std::u16string& foldedName) {
  for (StoredValue& value : values)
    if (value.folded == foldedName) return &value;
  return nullptr;
}

std::string encodeRecord(const KeyRecord& record) {
  std::string out(kMagic, 4);
  put32(out, kVersion);
  put64(out, record.id);
  putUnits(out, record.path);
  put32(out, static_cast<std::uint32_t>(record.values.size()));
  for (const StoredValue& value : record.values) {
    putUnits(out, value.name);
    put32(out, value.type);
    put32(out, static_cast<std::uint32_t>(value.data.size()));
    out.append(reinterpret_cast<const char*>(value.data.data()), value.data.size());
  }
  // Covers the magic, the version and every field, and is written last, so decodeRecord finds it
  // in the final four bytes.
  put32(out, crc32(out.data(), out.size()));
  return out;
}

bool decodeRecord(const std::string& bytes, KeyRecord& record) {
  // Eight bytes are the fewest that can hold the magic and the checksum.
  if (bytes.size() < 8) return false;
  const std::size_t body = bytes.size() - 4;
  std::uint32_t stored = 0;
  for (std::size_t i = 0; i < 4; ++i)
    stored |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[body + i])) << (8 * i);
  if (crc32(bytes.data(), body) != stored) return false;

  // The Reader stops before the checksum, so atEnd below means the body was read exactly.
  Reader in(bytes, body);
  std::uint32_t version = 0, count = 0;
  // Parsed into a local and moved out only on success, so a failure leaves the caller's record
  // unchanged.
  KeyRecord made;
  if (!in.skipMagic() || !in.get32(version) || version != kVersion || !in.get64(made.id) ||
      !in.getUnits(made.path) || !in.get32(count))
    return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    StoredValue value;
    if (!in.getUnits(value.name) || !in.get32(value.type) || !in.getBytes(value.data))
      return false;
    // Folded names are not on disk, and find needs them after a read.
    value.folded = fold(value.name);
    made.values.push_back(std::move(value));
  }
  if (!in.atEnd()) return false;
  record = std::move(made);
  return true;
}

}  // namespace os::reg
