#pragma once
// Little-endian readers and writers of MBIM information buffers, with the offset/size pairs
// MBIM uses for strings and variable parts (offsets from the start of the buffer the pair
// belongs to, data 4-byte aligned, strings UTF-16LE without a terminator).
//
// A Reader never reads past its input: every read reports failure instead, and a failed read
// leaves the reader failed so a decoder can check once at the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "os/mbim/uuid.h"

namespace mbim {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

class Reader {
 public:
  explicit Reader(ByteView data) : data_(data) {}

  bool ok() const { return ok_; }
  std::size_t position() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
  ByteView data() const { return data_; }

  bool u32(std::uint32_t& out);
  bool uuid(Uuid& out);
  bool bytes(std::size_t count, Bytes& out);
  bool skip(std::size_t count);
  // An offset/size pair at the current position; the range must lie inside the whole buffer
  // and (when `minOffset` is non-zero) start at or after minOffset, the end of the fixed part.
  // A zero size with a zero offset is an absent element.
  bool offsetSize(std::uint32_t& offset, std::uint32_t& size, std::size_t minOffset = 0);
  // A string by an offset/size pair: the size must be even; decoded from UTF-16LE into UTF-8.
  // Unpaired surrogates become U+FFFD so decoding never fails on the text itself.
  bool string(std::string& out, std::size_t minOffset = 0);
  // The bytes an offset/size pair names.
  bool blob(Bytes& out, std::size_t minOffset = 0);
  void fail() { ok_ = false; }

 private:
  ByteView data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Builds a buffer with a fixed part followed by a data part. Strings and blobs written with
// string()/blob() put an offset/size pair in the fixed part and their data, padded to 4 bytes,
// in the data part; finish() joins the two and resolves the offsets.
class Writer {
 public:
  void u32(std::uint32_t value);
  void uuid(const Uuid& value);
  void raw(ByteView data);  // into the fixed part, as is
  // UTF-8 text written as UTF-16LE; an empty string gives offset 0 and size 0.
  void string(const std::string& utf8);
  void blob(ByteView data);
  // Reserves an offset/size pair in the fixed part; fill it with setPair once the data is known.
  std::size_t reservePair();
  void setPairData(std::size_t pairIndex, ByteView data);
  std::size_t fixedSize() const { return fixed_.size(); }
  Bytes finish() const;

 private:
  struct Pending {
    std::size_t fixedOffset;
    Bytes data;
  };
  Bytes fixed_;
  std::vector<Pending> pending_;
};

// UTF-8 <-> UTF-16LE bytes, without the locale.
Bytes utf8ToUtf16le(const std::string& utf8);
std::string utf16leToUtf8(ByteView bytes);

void putU32(Bytes& out, std::uint32_t value);
std::uint32_t getU32(const std::uint8_t* p);

}  // namespace mbim
