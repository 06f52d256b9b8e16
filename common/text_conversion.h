#pragma once
// Conversions between the text forms the system meets: wide text (std::wstring; wchar_t is
// UTF-16 on Windows and UTF-32 elsewhere), UTF-8, UTF-16 (std::u16string), UTF-16LE bytes as
// pipe frames carry them, and raw 8-bit modem bytes.
//
// None of them consults the process locale. Ill-formed input never fails: each maximal
// ill-formed subsequence of UTF-8 (a stray continuation byte, a truncated or overlong
// sequence, an encoded surrogate, a value above U+10FFFF), each unpaired UTF-16 surrogate and
// each wide value that is no Unicode scalar value becomes one U+FFFD. Embedded zeros are kept,
// except where a function says it stops at the first zero.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

std::wstring utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::wstring_view wide);

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

std::u16string wideToUtf16(std::wstring_view wide);
std::wstring utf16ToWide(std::u16string_view utf16);

// Wide text as UTF-16LE bytes, without a terminator.
std::vector<std::uint8_t> wideToUtf16le(std::wstring_view wide);

// Wide text as UTF-16LE bytes into a fixed buffer (a pipe frame): as many whole characters as
// fit before a two-byte zero terminator, never half a surrogate pair; the rest of the buffer
// is zeroed. Returns the bytes of text written, without the terminator. A buffer smaller than
// two bytes is only zeroed.
std::size_t wideToUtf16le(std::wstring_view wide, void* buffer, std::size_t bufferSize);

// UTF-16LE bytes as wide text, up to the first zero code unit or the end of the bytes; an odd
// last byte is ignored. A null pointer gives empty text.
std::wstring utf16leToWide(const void* bytes, std::size_t byteCount);

// Modem answers are 8-bit bytes of no declared encoding: each byte 0..255 becomes the wide
// character of the same value (as ISO 8859-1 would), so nothing is lost or reinterpreted.
std::wstring widenModemBytes(std::string_view bytes);

// The length of the longest prefix of `utf8` that does not end inside a multi-byte sequence:
// cutting there leaves no broken character behind when the text was cut to fit a buffer.
std::size_t completeUtf8PrefixLength(std::string_view utf8);

}  // namespace text
