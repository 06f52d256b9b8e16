/*
 * Turns the four start and control messages into byte strings and back. Out appends a four-byte
 * magic, then little-endian numbers and length-prefixed UTF-8 text. In reads the same fields in
 * the same order and never throws on short input. Instead, it marks itself failed, and from then
 * on every read returns zero or empty. Each decode accepts a message only when the magic matched
 * and every byte was consumed.
 */
#include "os/posix/service_wire.h"

#include <string_view>

#include "common/text_conversion.h"

namespace os::scm {

namespace {

constexpr std::string_view kHello = "SKH1";
constexpr std::string_view kWelcome = "SKW1";
constexpr std::string_view kRequest = "SKC1";
constexpr std::string_view kReply = "SKR1";

class Out {
 public:
  explicit Out(std::string_view magic) : bytes_(magic) {}
  Out& u32(std::uint32_t value) {
    // The lowest byte goes first. For example, 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
    return *this;
  }
  Out& u64(std::uint64_t value) {
    // The low 32 bits are written before the high 32, which matches In::u64.
    u32(static_cast<std::uint32_t>(value));
    return u32(static_cast<std::uint32_t>(value >> 32));
  }
  Out& raw(const void* data, std::size_t size) {
    // Each byte run is preceded by its length as a u32.
    u32(static_cast<std::uint32_t>(size));
    bytes_.append(static_cast<const char*>(data), size);
    return *this;
  }
  Out& text(const std::wstring& value) {
    const std::string utf8 = text::wideToUtf8(value);
    return raw(utf8.data(), utf8.size());
  }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

class In {
 public:
  In(const std::string& bytes, std::string_view magic)
      : bytes_(bytes), ok_(bytes.compare(0, magic.size(), magic) == 0), at_(magic.size()) {}
  std::uint32_t u32() {
    if (!has(4)) return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
    at_ += 4;
    return value;
  }
  std::uint64_t u64() {
    std::uint64_t low = u32();
    return low | (static_cast<std::uint64_t>(u32()) << 32);
  }
  std::string raw() {
    std::uint32_t size = u32();
    // A length larger than what remains marks the reader failed and returns an empty string.
    if (!has(size)) return {};
    std::string value = bytes_.substr(at_, size);
    at_ += size;
    return value;
  }
  std::wstring text() { return text::utf8ToWide(raw()); }
  // Whole and nothing left over.
  bool done() const { return ok_ && at_ == bytes_.size(); }
  bool ok() const { return ok_; }

 private:
  bool has(std::size_t size) {
    // Failure is sticky: once ok_ is false, has never returns true again.
    if (!ok_ || bytes_.size() - at_ < size) ok_ = false;
    return ok_;
  }
  const std::string& bytes_;
  bool ok_;
  std::size_t at_;
};

}  // namespace

std::string encode(const Hello& message) { return Out(kHello).u64(message.runId).take(); }

std::string encode(const Welcome& message) {
  Out out(kWelcome);
  out.text(message.serviceName).u32(static_cast<std::uint32_t>(message.arguments.size()));
  for (const auto& argument : message.arguments) out.text(argument);
  return out.take();
}

std::string encode(const ControlRequest& message) {
  return Out(kRequest)
      .u64(message.runId)
      .u32(message.control)
      .u32(message.eventType)
      .raw(message.eventData.data(), message.eventData.size())
      .take();
}

std::string encode(const ControlReply& message) { return Out(kReply).u32(message.result).take(); }

bool decode(const std::string& bytes, Hello& message) {
  In in(bytes, kHello);
  message.runId = in.u64();
  return in.done();
}

bool decode(const std::string& bytes, Welcome& message) {
  In in(bytes, kWelcome);
  message.serviceName = in.text();
  std::uint32_t count = in.u32();
  message.arguments.clear();
  // The loop stops at the first failed read, so a large bogus count ends quickly instead of
  // looping count times.
  for (std::uint32_t i = 0; i < count && in.ok(); ++i) message.arguments.push_back(in.text());
  return in.done();
}

bool decode(const std::string& bytes, ControlRequest& message) {
  In in(bytes, kRequest);
  message.runId = in.u64();
  message.control = in.u32();
  message.eventType = in.u32();
  // A short or missing data field yields empty event data and a failed decode.
  std::string data = in.raw();
  message.eventData.assign(data.begin(), data.end());
  return in.done();
}

bool decode(const std::string& bytes, ControlReply& message) {
  In in(bytes, kReply);
  message.result = in.u32();
  return in.done();
}

}  // namespace os::scm
