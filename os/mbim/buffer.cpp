/*
 * Encodes and decodes little-endian MBIM buffers. Reader walks a span with a position and a sticky
 * ok flag: each read checks bounds first and on failure latches the flag, so later reads fail too
 * and a decoder can test ok() once. Offset/size pairs are resolved against the start of the whole
 * span, not the current position. Writer keeps fixed fields in one vector and the pending variable
 * data in another; finish() lays that data after the fixed part, 4-byte aligned, and patches each
 * pair. The UTF-8/UTF-16LE converters replace malformed input with U+FFFD rather than failing.
 */
#include "os/mbim/buffer.h"

namespace mbim {

// Least significant byte first: 0x12345678 appends 78 56 34 12.
void putU32(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 24));
}

// Inverse of putU32; the caller must guarantee four readable bytes at p.
std::uint32_t getU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

Bytes utf8ToUtf16le(const std::string& utf8) {
  Bytes out;
  // Each UTF-8 byte yields at most one UTF-16 unit of two bytes, so twice the input size covers
  // every case.
  out.reserve(utf8.size() * 2);
  auto put16 = [&out](std::uint32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<std::uint8_t>(utf8[i]);
    // Starts as U+FFFD with length one, so an invalid lead byte, a truncated sequence or a bad
    // continuation consumes a single byte and emits one replacement character, and scanning
    // resumes at the next byte.
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      if (i + len > utf8.size()) {
        len = 1;
      } else {
        // Keeps the payload bits of the lead byte: for C3 A9 len is 2, the mask is 0xFF >> 3 =
        // 0x1F, value starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        std::uint32_t value = c & (0xFF >> (len + 1));
        bool good = true;
        for (std::size_t k = 1; k < len; ++k) {
          const auto cc = static_cast<std::uint8_t>(utf8[i + k]);
          if ((cc & 0xC0) != 0x80) {
            good = false;
            break;
          }
          value = (value << 6) | (cc & 0x3F);
        }
        // Values above U+10FFFF and surrogate code points are rejected like malformed bytes.
        if (good && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
          cp = value;
        } else {
          len = 1;
        }
      }
    }
    i += len;
    // Supplementary code points become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put16(0xD800 + (cp >> 10));
      put16(0xDC00 + (cp & 0x3FF));
    } else {
      put16(cp);
    }
  }
  return out;
}

std::string utf16leToUtf8(ByteView bytes) {
  std::string out;
  // An odd trailing byte is ignored.
  const std::size_t units = bytes.size() / 2;
  auto unitAt = [&bytes](std::size_t i) {
    return static_cast<std::uint32_t>(bytes[2 * i]) | (static_cast<std::uint32_t>(bytes[2 * i + 1]) << 8);
  };
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t cp = unitAt(i);
    // A high surrogate is joined only with a following low surrogate; otherwise it becomes U+FFFD
    // and the next unit is still decoded on its own, so it is not lost.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
      const std::uint32_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A lone low surrogate, or a high surrogate in the last unit, becomes U+FFFD.
      cp = 0xFFFD;
    }
    // UTF-8 by range: one byte below 0x80, two below 0x800, three below 0x10000, four above; 0xE9
    // becomes C3 A9.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

bool Reader::u32(std::uint32_t& out) {
  // The size minus pos_ form cannot wrap because every advance is checked first, so pos_ never
  // passes the size; a read on an already failed reader fails without moving.
  if (!ok_ || data_.size() - pos_ < 4) {
    ok_ = false;
    return false;
  }
  out = getU32(data_.data() + pos_);
  pos_ += 4;
  return true;
}

bool Reader::uuid(Uuid& out) {
  if (!ok_ || data_.size() - pos_ < 16) {
    ok_ = false;
    return false;
  }
  for (std::size_t i = 0; i < 16; ++i) out.bytes[i] = data_[pos_ + i];
  pos_ += 16;
  return true;
}

bool Reader::bytes(std::size_t count, Bytes& out) {
  if (!ok_ || data_.size() - pos_ < count) {
    ok_ = false;
    return false;
  }
  out.assign(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
             data_.begin() + static_cast<std::ptrdiff_t>(pos_ + count));
  pos_ += count;
  return true;
}

bool Reader::skip(std::size_t count) {
  if (!ok_ || data_.size() - pos_ < count) {
    ok_ = false;
    return false;
  }
  pos_ += count;
  return true;
}

// Offset and size are measured from the start of data_, not from the current position; reading the
// pair itself advances the position by eight bytes.
bool Reader::offsetSize(std::uint32_t& offset, std::uint32_t& size, std::size_t minOffset) {
  if (!u32(offset) || !u32(size)) return false;
  if (size == 0) return true;  // absent or empty: the offset is not looked at
  // Summed in 64 bits so a 32-bit wrap cannot pass: offset 0xFFFFFFF0 with size 0x20 would wrap to
  // 0x10, here it is 0x100000010 and fails.
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
  if (end > data_.size() || offset < minOffset) {
    ok_ = false;
    return false;
  }
  return true;
}

bool Reader::string(std::string& out, std::size_t minOffset) {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  if (!offsetSize(offset, size, minOffset)) return false;
  // An odd byte count cannot be whole UTF-16 units, so the reader fails.
  if (size % 2 != 0) {
    ok_ = false;
    return false;
  }
  // offsetSize has already checked the range, so subspan stays in bounds; a zero size skips the
  // offset, which offsetSize did not check.
  out = size == 0 ? std::string() : utf16leToUtf8(data_.subspan(offset, size));
  return true;
}

bool Reader::blob(Bytes& out, std::size_t minOffset) {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  if (!offsetSize(offset, size, minOffset)) return false;
  if (size == 0) {
    out.clear();
  } else {
    out.assign(data_.begin() + offset, data_.begin() + offset + size);
  }
  return true;
}

void Writer::u32(std::uint32_t value) { putU32(fixed_, value); }

void Writer::uuid(const Uuid& value) { fixed_.insert(fixed_.end(), value.bytes.begin(), value.bytes.end()); }

void Writer::raw(ByteView data) { fixed_.insert(fixed_.end(), data.begin(), data.end()); }

// Writes a zero offset and size as placeholders and returns the index into pending_ that
// setPairData takes; finish() later patches the eight bytes at the recorded position.
std::size_t Writer::reservePair() {
  const std::size_t at = fixed_.size();
  putU32(fixed_, 0);
  putU32(fixed_, 0);
  pending_.push_back(Pending{at, {}});
  return pending_.size() - 1;
}

void Writer::setPairData(std::size_t pairIndex, ByteView data) {
  // An unknown index is ignored; calling again replaces the data.
  if (pairIndex < pending_.size()) pending_[pairIndex].data.assign(data.begin(), data.end());
}

void Writer::string(const std::string& utf8) {
  const std::size_t index = reservePair();
  const Bytes encoded = utf8ToUtf16le(utf8);
  setPairData(index, encoded);
}

void Writer::blob(ByteView data) {
  const std::size_t index = reservePair();
  setPairData(index, data);
}

// Works on a copy, so finish() can be called more than once. The fixed part is padded to 4 bytes,
// then each non-empty item is appended at the aligned end and its pair patched with that offset
// and the unpadded size: a 12-byte fixed part with one pair and "abc" (6 bytes) gets offset 12,
// size 6, two pad bytes, 20 bytes in all.
Bytes Writer::finish() const {
  Bytes out = fixed_;
  while (out.size() % 4 != 0) out.push_back(0);
  for (const Pending& p : pending_) {
    if (p.data.empty()) continue;  // offset 0, size 0: absent
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto size = static_cast<std::uint32_t>(p.data.size());
    for (int k = 0; k < 4; ++k) {
      out[p.fixedOffset + k] = static_cast<std::uint8_t>(offset >> (8 * k));
      out[p.fixedOffset + 4 + k] = static_cast<std::uint8_t>(size >> (8 * k));
    }
    out.insert(out.end(), p.data.begin(), p.data.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

}  // namespace mbim
