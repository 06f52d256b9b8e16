/*
 * Tests the helpers that convert among UTF-8, UTF-16, wide strings and little-endian UTF-16 byte
 * frames, plus the byte-for-byte widening used for modem replies. Well-formed samples must
 * round-trip through every pair of forms, and ill-formed input must turn into U+FFFD. The
 * byte-frame writer keeps a two-byte terminator and zeroes the rest of the buffer. The conversions
 * are run again under several C locales to show the process locale does not change them.
 */
#include "common/text_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/common/scoped_locale.h"

namespace {

using namespace std::string_literals;

// Holds one piece of text in its three in-memory forms. With a 32-bit wchar_t the wide form has
// one element per code point; with a 16-bit wchar_t the language stores the same surrogate pairs
// as the UTF-16 form.
struct WellFormedCase {
  const char* label;
  std::string utf8;
  std::u16string utf16;
  std::wstring wide;
};

// Built once and shared by the round-trip test and the locale test.
const std::vector<WellFormedCase>& wellFormedCases() {
  static const std::vector<WellFormedCase> cases = {
      {"empty", "", u"", L""},
      {"ascii", "AT+CGSN", u"AT+CGSN", L"AT+CGSN"},
      {"two bytes", "\xC3\xA9", u"\u00E9", L"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC", L"\u20AC"},
      {"last of the BMP", "\xEF\xBF\xBF", u"\uFFFF", L"\uFFFF"},
      {"first outside the BMP", "\xF0\x90\x80\x80", u"\xD800\xDC00", L"\U00010000"},
      {"emoji", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", L"\U0001F600"},
      {"last code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", L"\U0010FFFF"},
      {"embedded zero", "a\0b"s, u"a\0b"s, L"a\0b"s},
      {"path", "C:\\Users\\J\xC3\xBCrgen\\\xF0\x9F\x98\x80.txt",
       u"C:\\Users\\J\u00FCrgen\\\xD83D\xDE00.txt", L"C:\\Users\\J\u00FCrgen\\\U0001F600.txt"},
  };
  return cases;
}

TEST(TextConversion, WellFormedTextRoundTripsThroughEveryForm) {
  for (const WellFormedCase& c : wellFormedCases()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(text::utf8ToWide(c.utf8), c.wide);
    EXPECT_EQ(text::wideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(text::utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(text::utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(text::wideToUtf16(c.wide), c.utf16);
    EXPECT_EQ(text::utf16ToWide(c.utf16), c.wide);
  }
}

TEST(TextConversion, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
  struct Case {
    const char* label;
    std::string utf8;
    std::u16string expected;
  };
  // Each expected result follows the maximal-subpart rule. C0, E0 before 80, ED before A0 and F4
  // before 90 can start no valid sequence, so every byte of those runs gets its own replacement. A
  // cut that is still a valid start, such as E2 82 before "A", becomes a single one.
  const Case cases[] = {
      {"stray continuation", "\x80", u"\uFFFD"},
      {"two stray continuations", "a\x80\xBFz", u"a\uFFFD\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead bytes", "\xFE\xFF", u"\uFFFD\uFFFD"},
      {"truncated at the end", "ok\xE2\x82", u"ok\uFFFD"},
      {"lone lead at the end", "\xC3", u"\uFFFD"},
      {"truncated before ASCII", "\xE2\x82" "A", u"\uFFFDA"},
      {"truncated four bytes", "\xF0\x9F\x98x", u"\uFFFDx"},
      {"truncated before a good character", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(text::utf8ToUtf16(c.utf8), c.expected);
    // The same input taken through the wide form must give the same result, so both paths replace
    // identically.
    EXPECT_EQ(text::wideToUtf16(text::utf8ToWide(c.utf8)), c.expected);
    // What comes out is always well formed again.
    EXPECT_EQ(text::utf8ToUtf16(text::utf16ToUtf8(c.expected)), c.expected);
  }
}

TEST(TextConversion, UnpairedSurrogatesBecomeReplacements) {
  struct Case {
    const char* label;
    std::u16string utf16;
    std::string expected;
  };
  const Case cases[] = {
      {"lone high", u"\xD800", "\xEF\xBF\xBD"},
      {"lone low", u"\xDC00" "a", "\xEF\xBF\xBD" "a"},
      {"high before a pair", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  // A high surrogate with no low one after it, or a low one with no high one before it, becomes
  // U+FFFD (EF BF BD in UTF-8). In the third case the first D83D is replaced and the second pairs
  // with DE00.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(text::utf16ToUtf8(c.utf16), c.expected);
    EXPECT_EQ(text::wideToUtf8(text::utf16ToWide(c.utf16)), c.expected);
  }
}

TEST(TextConversion, WideValuesThatAreNoCharacterBecomeReplacements) {
  // Only a 32-bit wchar_t can hold a surrogate, a value above 0x10FFFF or -1 as a single element.
  if constexpr (sizeof(wchar_t) == 4) {
    std::wstring wide;
    wide.push_back(static_cast<wchar_t>(0xD800));
    wide.push_back(static_cast<wchar_t>(0x110000));
    wide.push_back(static_cast<wchar_t>(-1));
    wide.push_back(L'x');
    EXPECT_EQ(text::wideToUtf8(wide), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx");
    EXPECT_EQ(text::wideToUtf16(wide), u"\uFFFD\uFFFD\uFFFDx");
  } else {
    GTEST_SKIP() << "wchar_t is UTF-16 here; covered by the unpaired-surrogate cases";
  }
}

TEST(TextConversion, WideToUtf16leBytes) {
  // A is 41 00 and U+00E9 is E9 00. U+1F600 becomes the pair D83D DE00, written low byte first as
  // 3D D8 00 DE.
  const std::vector<std::uint8_t> expected = {0x41, 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
  EXPECT_EQ(text::wideToUtf16le(L"A\u00E9\U0001F600"), expected);
  EXPECT_TRUE(text::wideToUtf16le(L"").empty());
}

TEST(TextConversion, WideToUtf16leIntoAFixedBuffer) {
  struct Case {
    std::size_t bufferSize;
    std::size_t written;
    std::vector<std::uint8_t> bytes;
  };
  // "A" then a character that needs a surrogate pair: it is written whole or not at all.
  const Case cases[] = {
      {0, 0, {}},
      {1, 0, {0x00}},
      {2, 0, {0x00, 0x00}},
      {4, 2, {0x41, 0x00, 0x00, 0x00}},
      {6, 2, {0x41, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {7, 2, {0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {8, 6, {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}},
      {10, 6, {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00, 0x00, 0x00}},
  };
  // Two bytes are always kept for the terminator and the pair needs four, so the pair fits only
  // from 8 bytes (2 + 4 + 2). Below 4 bytes no text is written. Every byte after the text is
  // zeroed, the odd one at size 7 included, and written counts text bytes only.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufferSize);
    // The byte past the given size must keep 0xAA, showing nothing is written beyond bufferSize.
    std::vector<std::uint8_t> buffer(c.bufferSize + 1, 0xAA);  // one guard byte
    EXPECT_EQ(text::wideToUtf16le(L"A\U0001F600", buffer.data(), c.bufferSize), c.written);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + c.bufferSize), c.bytes);
    EXPECT_EQ(buffer.back(), 0xAA);
  }
  EXPECT_EQ(text::wideToUtf16le(L"A", nullptr, 16), 0u);
}

TEST(TextConversion, Utf16leBytesToWide) {
  const std::uint8_t frame[] = {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00, 0x42, 0x00};
  // Reading stops at the first zero code unit, so the trailing 42 00 is never reached.
  EXPECT_EQ(text::utf16leToWide(frame, sizeof frame), L"A\U0001F600");  // stops at the zero
  // Three bytes hold one whole code unit, and the lone last byte is dropped.
  EXPECT_EQ(text::utf16leToWide(frame, 3), L"A");                        // odd byte ignored
  // Four bytes end on the high surrogate D83D with no low half, so it becomes U+FFFD.
  EXPECT_EQ(text::utf16leToWide(frame, 4), L"A\uFFFD");                  // pair cut in half
  EXPECT_EQ(text::utf16leToWide(nullptr, 10), L"");
  EXPECT_EQ(text::utf16leToWide(frame, 0), L"");

  // A whole frame round trip.
  std::uint8_t buffer[256];
  const std::wstring message = L"Update complete! \u00E9\U0001F600";
  // The writer zeroes the rest of the 256 bytes, so reading the whole buffer stops right after the
  // message.
  text::wideToUtf16le(message, buffer, sizeof buffer);
  EXPECT_EQ(text::utf16leToWide(buffer, sizeof buffer), message);
}

// Every value from 0 to 255 must map to the wide character with that same number, with no
// decoding.
void expectEveryByteWidenedToItsOwnValue() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  const std::wstring wide = text::widenModemBytes(bytes);
  ASSERT_EQ(wide.size(), 256u);
  for (int value = 0; value < 256; ++value) {
    EXPECT_EQ(static_cast<unsigned>(wide[value]), static_cast<unsigned>(value)) << value;
  }
}

TEST(TextConversion, WidenModemBytesByteForByte) {
  expectEveryByteWidenedToItsOwnValue();
  // C3 A9 stays two characters, U+00C3 and U+00A9, instead of being decoded as UTF-8 into one.
  EXPECT_EQ(text::widenModemBytes("\r\n+CSQ: 20,99\r\n\xC3\xA9"), L"\r\n+CSQ: 20,99\r\n\u00C3\u00A9");
}

TEST(TextConversion, NoConversionDependsOnTheLocale) {
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    SCOPED_TRACE(name);
    ScopedLocale locale(name);
    // A locale this C library does not provide is skipped rather than failed.
    if (!locale.active()) continue;
    expectEveryByteWidenedToItsOwnValue();
    for (const WellFormedCase& c : wellFormedCases()) {
      SCOPED_TRACE(c.label);
      EXPECT_EQ(text::utf8ToWide(c.utf8), c.wide);
      EXPECT_EQ(text::wideToUtf8(c.wide), c.utf8);
    }
  }
}

TEST(TextConversion, CompleteUtf8PrefixLength) {
  struct Case {
    std::string utf8;
    std::size_t expected;
  };
  // A cut is reported only when a lead byte's sequence is unfinished at the end: "ab\xC3" keeps 2
  // and "a\xF0\x9F\x98" keeps 1. Continuation bytes with no lead byte are counted in full.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"ab\xC3", 2},                   // lead of two, cut
      {"ab\xC3\xA9", 4},               // whole
      {"a\xE2\x82", 1},                // three-byte cut after two
      {"a\xE2\x82\xAC", 4},
      {"a\xF0\x9F\x98", 1},            // four-byte cut after three
      {"a\xF0\x9F\x98\x80", 5},
      {"\x80\x80\x80\x80", 4},         // no lead byte: not a cut of ours
      {"a\x80", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::completeUtf8PrefixLength(c.utf8), c.expected) << c.utf8.size();
  }
}

}  // namespace
