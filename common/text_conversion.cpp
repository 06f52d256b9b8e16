/*
 * Converts between UTF-8, UTF-16, wide text and UTF-16LE bytes by decoding the input into code
 * points with one of three decoders (decodeUtf8, decodeUtf16Units, decodeWide) and feeding each
 * code point to an appender through a lambda sink. The decoders put U+FFFD in place of anything
 * ill-formed, so every appender receives only scalar values and needs no checks of its own.
 * decodeWide and appendWide choose at compile time between UTF-16 and UTF-32 handling from the
 * size of wchar_t. The buffer form of wideToUtf16le drops everything from the first character that
 * does not fit, and completeUtf8PrefixLength inspects raw bytes without decoding.
 */
#include "common/text_conversion.h"

#include <cstring>

namespace text {
namespace {

// Decided from wchar_t's size alone, so one source compiles into either branch of decodeWide and
// appendWide.
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

constexpr bool isSurrogate(char32_t value) { return value >= 0xD800 && value <= 0xDFFF; }
constexpr bool isHighSurrogate(char32_t value) { return value >= 0xD800 && value <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t value) { return value >= 0xDC00 && value <= 0xDFFF; }

constexpr char32_t combineSurrogates(char32_t high, char32_t low) {
  // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Calls sink(code point) for every character; ill-formed subsequences give U+FFFD. The
// accepted second-byte ranges exclude overlong forms, surrogates and values above U+10FFFF,
// so a failing byte is never swallowed: it starts the next round.
template <typename Sink>
void decodeUtf8(std::string_view in, Sink&& sink) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t size = in.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i++];
    if (lead < 0x80) {
      sink(static_cast<char32_t>(lead));
      continue;
    }
    int trailing = 0;
    char32_t value = 0;
    // low and high bound only the first continuation byte; the loop widens them back to 80..BF
    // after it.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, 80..BF are stray continuation bytes and
    // F5..FF start nothing, so all of them fall to the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
      trailing = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trailing = 2;
      value = lead & 0x0F;
      // E0 needs A0 or above to reject overlong three-byte forms; ED is capped at 9F so
      // U+D800..DFFF cannot be encoded.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trailing = 3;
      value = lead & 0x07;
      // F0 needs 90 or above to reject overlong four-byte forms, and F4 is capped at 8F so the
      // value never exceeds U+10FFFF.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      sink(kReplacementCharacter);
      continue;
    }
    bool complete = true;
    for (int k = 0; k < trailing; ++k) {
      // A failing byte is not consumed, so it is read again as the next lead: E2 28 gives U+FFFD
      // then '(', and a lone E2 82 at the end gives one U+FFFD.
      if (i >= size || bytes[i] < low || bytes[i] > high) {
        complete = false;
        break;
      }
      value = (value << 6) | (bytes[i] & 0x3F);
      ++i;
      low = 0x80;
      high = 0xBF;
    }
    sink(complete ? value : kReplacementCharacter);
  }
}

template <typename Unit, typename Sink>
void decodeUtf16Units(const Unit* units, std::size_t size, Sink&& sink) {
  for (std::size_t i = 0; i < size; ++i) {
    // The cast to char16_t makes each unit an unsigned 16-bit value, whatever Unit is.
    const char32_t unit = static_cast<char16_t>(units[i]);
    // A high surrogate at the end or before a non-low unit falls through to U+FFFD, and the unit
    // after it is decoded on its own.
    if (isHighSurrogate(unit) && i + 1 < size) {
      const char32_t next = static_cast<char16_t>(units[i + 1]);
      if (isLowSurrogate(next)) {
        sink(combineSurrogates(unit, next));
        ++i;
        continue;
      }
    }
    sink(isSurrogate(unit) ? kReplacementCharacter : unit);
  }
}

template <typename Sink>
void decodeWide(std::wstring_view in, Sink&& sink) {
  if constexpr (kWideIsUtf16) {
    decodeUtf16Units(in.data(), in.size(), sink);
  } else {
    for (const wchar_t ch : in) {
      // wchar_t is signed here; a negative value is no character either.
      const auto value = static_cast<std::uint32_t>(ch);
      const bool scalar = value <= 0x10FFFF && !isSurrogate(value);
      sink(scalar ? static_cast<char32_t>(value) : kReplacementCharacter);
    }
  }
}

// Relies on the decoders passing only scalar values: U+00E9 gives C3 A9, U+20AC gives E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Writes the UTF-16 units of a scalar value into units[0..1]; returns how many.
int encodeUtf16(char32_t cp, char16_t units[2]) {
  if (cp < 0x10000) {
    units[0] = static_cast<char16_t>(cp);
    return 1;
  }
  // Example: U+1F600 becomes 0xF600, giving D83D and DE00.
  cp -= 0x10000;
  units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

template <typename String>
void appendUtf16(String& out, char32_t cp) {
  char16_t units[2];
  const int count = encodeUtf16(cp, units);
  for (int k = 0; k < count; ++k) out.push_back(static_cast<typename String::value_type>(units[k]));
}

void appendWide(std::wstring& out, char32_t cp) {
  if constexpr (kWideIsUtf16) {
    appendUtf16(out, cp);
  } else {
    // UTF-32 wide text takes each code point as one unit.
    out.push_back(static_cast<wchar_t>(cp));
  }
}

}  // namespace

std::wstring utf8ToWide(std::string_view utf8) {
  std::wstring out;
  // Reserved by input length, since each UTF-8 byte yields at most one output unit.
  out.reserve(utf8.size());
  decodeUtf8(utf8, [&out](char32_t cp) { appendWide(out, cp); });
  return out;
}

std::string wideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  decodeWide(wide, [&out](char32_t cp) { appendUtf8(out, cp); });
  return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  decodeUtf8(utf8, [&out](char32_t cp) { appendUtf16(out, cp); });
  return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  decodeUtf16Units(utf16.data(), utf16.size(), [&out](char32_t cp) { appendUtf8(out, cp); });
  return out;
}

std::u16string wideToUtf16(std::wstring_view wide) {
  std::u16string out;
  out.reserve(wide.size());
  decodeWide(wide, [&out](char32_t cp) { appendUtf16(out, cp); });
  return out;
}

std::wstring utf16ToWide(std::u16string_view utf16) {
  std::wstring out;
  out.reserve(utf16.size());
  decodeUtf16Units(utf16.data(), utf16.size(), [&out](char32_t cp) { appendWide(out, cp); });
  return out;
}

std::vector<std::uint8_t> wideToUtf16le(std::wstring_view wide) {
  std::vector<std::uint8_t> out;
  out.reserve(wide.size() * 2);
  decodeWide(wide, [&out](char32_t cp) {
    char16_t units[2];
    const int count = encodeUtf16(cp, units);
    for (int k = 0; k < count; ++k) {
      out.push_back(static_cast<std::uint8_t>(units[k] & 0xFF));
      out.push_back(static_cast<std::uint8_t>(units[k] >> 8));
    }
  });
  return out;
}

std::size_t wideToUtf16le(std::wstring_view wide, void* buffer, std::size_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // The whole buffer is zeroed first, so the terminator and the unused tail need no separate
  // write.
  std::memset(out, 0, bufferSize);
  if (bufferSize < 2) return 0;
  // Example: a 10-byte buffer holds at most 8 text bytes, that is four BMP characters or two
  // surrogate pairs.
  const std::size_t textCapacity = bufferSize - 2;  // room kept for the terminator
  std::size_t written = 0;
  bool full = false;
  decodeWide(wide, [&](char32_t cp) {
    if (full) return;
    char16_t units[2];
    const int count = encodeUtf16(cp, units);
    // A pair needs 4 bytes at once, so it is dropped whole rather than split; once full is set,
    // later characters are skipped even if they would fit, so the output stays a prefix.
    if (written + 2 * static_cast<std::size_t>(count) > textCapacity) {
      full = true;
      return;
    }
    for (int k = 0; k < count; ++k) {
      out[written++] = static_cast<std::uint8_t>(units[k] & 0xFF);
      out[written++] = static_cast<std::uint8_t>(units[k] >> 8);
    }
  });
  return written;
}

std::wstring utf16leToWide(const void* bytes, std::size_t byteCount) {
  if (bytes == nullptr) return {};
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  std::u16string units;
  units.reserve(byteCount / 2);
  for (std::size_t i = 0; i + 1 < byteCount; i += 2) {
    // Low byte first: bytes 41 00 give unit 0x0041.
    const auto unit = static_cast<char16_t>(in[i] | (in[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  // Going through utf16ToWide means unpaired surrogates in the bytes also become U+FFFD.
  return utf16ToWide(units);
}

std::wstring widenModemBytes(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  // The cast through unsigned char turns byte 0xE9 into U+00E9 rather than a sign-extended
  // negative value.
  for (const char byte : bytes) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  return out;
}

std::size_t completeUtf8PrefixLength(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t continuation = 0;
  // At most three trailing continuation bytes are counted, the most that a four-byte sequence
  // carries.
  while (continuation < 3 && continuation < size && (bytes[size - 1 - continuation] & 0xC0) == 0x80) {
    ++continuation;
  }
  // Empty input or only continuation bytes leaves no lead to judge, so nothing is cut.
  if (continuation == size) return size;
  const std::size_t leadIndex = size - 1 - continuation;
  const unsigned char lead = bytes[leadIndex];
  if (lead < 0xC0) return size;  // no lead byte: nothing of ours to cut
  // Any lead from F0 up counts as four bytes. Example: text ending E2 82 has one continuation and
  // a lead that needs 3, so it is cut at the lead's index.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // A complete sequence, or one with surplus continuation bytes, keeps the full size.
  return continuation + 1 < length ? leadIndex : size;
}

}  // namespace text
