/*
 * Specifies CTString by example: construction from wide and UTF-8 text and from integers, null
 * pointers, concatenation, equality, Insert and Delete at every bound, length, and printf-style
 * Format and AppendFormat. Narrow input is read as UTF-8. Insert and Delete clamp out-of-range
 * positions instead of failing. Format returns false and keeps the text when the C library cannot
 * convert an argument.
 */
#include "common/ctstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "tests/unit/common/scoped_locale.h"

namespace {

TEST(CTString, ConstructionForms) {
  EXPECT_EQ(CTString().wstr(), L"");
  EXPECT_EQ(CTString(L"C:\\Firmware").wstr(), L"C:\\Firmware");
  // The narrow text is read as UTF-8: its two-byte and four-byte sequences become the single
  // characters of the wide expectation.
  EXPECT_EQ(CTString("J\xC3\xBCrgen \xF0\x9F\x98\x80").wstr(), L"J\u00FCrgen \U0001F600");
  EXPECT_EQ(CTString(std::wstring(L"wide")).wstr(), L"wide");
  EXPECT_EQ(CTString(std::string("narrow")).wstr(), L"narrow");
  EXPECT_EQ(CTString(std::wstring_view(L"view")).wstr(), L"view");
  EXPECT_EQ(CTString(std::string_view("view8")).wstr(), L"view8");
  // An invalid UTF-8 byte becomes the replacement character U+FFFD instead of failing.
  EXPECT_EQ(CTString("\xFF").wstr(), L"\uFFFD");
}

TEST(CTString, NullPointersCountAsEmptyText) {
  const wchar_t* noWide = nullptr;
  const char* noNarrow = nullptr;
  EXPECT_TRUE(CTString(noWide).empty());
  EXPECT_TRUE(CTString(noNarrow).empty());

  CTString text(L"abc");
  text += noWide;
  text += noNarrow;
  EXPECT_EQ(text.wstr(), L"abc");
  EXPECT_EQ((text + noWide).wstr(), L"abc");
  // A null pointer on the left side of + also counts as empty text.
  EXPECT_EQ((noNarrow + text).wstr(), L"abc");
  // Inserting null text changes nothing and returns the unchanged length 3.
  EXPECT_EQ(text.Insert(1, noWide), 3u);
  EXPECT_TRUE(CTString() == noWide);
  EXPECT_TRUE(CTString() == noNarrow);
  EXPECT_FALSE(text == noWide);
}

TEST(CTString, IntegersAreWrittenInDecimal) {
  struct Case {
    CTString value;
    const wchar_t* expected;
  };
  // The uint8_t and int16_t cases check that small types are written as numbers, not characters.
  // INT_MIN and LLONG_MIN check the most negative values, which cannot be negated.
  const Case cases[] = {
      {CTString(0), L"0"},
      {CTString(42), L"42"},
      {CTString(-7), L"-7"},
      {CTString(INT_MIN), L"-2147483648"},
      {CTString(INT_MAX), L"2147483647"},
      {CTString(0xFFFFFFFFu), L"4294967295"},
      {CTString(LLONG_MIN), L"-9223372036854775808"},
      {CTString(std::uint64_t{18446744073709551615u}), L"18446744073709551615"},
      {CTString(std::uint8_t{200}), L"200"},
      {CTString(std::int16_t{-300}), L"-300"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.wstr(), c.expected);
}

TEST(CTString, Utf8RoundTrip) {
  const char* utf8 = "C:\\Users\\J\xC3\xBCrgen\\\xE2\x82\xAC\xF0\x9F\x98\x80";
  CTString text(utf8);
  // Both the C-string and the toUtf8 form must give back the input bytes exactly.
  EXPECT_STREQ(text.GetUtf8String(), utf8);
  EXPECT_EQ(text.toUtf8(), utf8);
  EXPECT_STREQ(text.GetWString(), L"C:\\Users\\J\u00FCrgen\\\u20AC\U0001F600");
}

TEST(CTString, ConvertedCopyLivesUntilTheNextConversion) {
  CTString text(L"first");
  // first must stay readable after the += below; only the next GetUtf8String may replace that
  // copy.
  const char* first = text.GetUtf8String();
  text += L" and more";
  EXPECT_STREQ(first, "first");  // a change of the text leaves the copy alone
  EXPECT_STREQ(text.GetUtf8String(), "first and more");
}

TEST(CTString, Concatenation) {
  const CTString base(L"Fw");
  EXPECT_EQ((base + CTString(L"Switch")).wstr(), L"FwSwitch");
  EXPECT_EQ((base + L"Switch").wstr(), L"FwSwitch");
  EXPECT_EQ((base + "Bin\xC3\xA9").wstr(), L"FwBin\u00E9");
  EXPECT_EQ((L"C:\\" + base).wstr(), L"C:\\Fw");
  EXPECT_EQ(("\xC3\xA9" + base).wstr(), L"\u00E9Fw");

  CTString path(L"C:\\");
  path += CTString("Firmware");
  path += L"\\";
  path += "FwPackage.flz";
  EXPECT_EQ(path.wstr(), L"C:\\Firmware\\FwPackage.flz");
  // Self-append must yield the text twice: 25 characters become 50.
  path += path;
  EXPECT_EQ(path.length(), 2 * std::wstring(L"C:\\Firmware\\FwPackage.flz").size());
}

TEST(CTString, Equality) {
  const CTString text("Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_TRUE(text == L"Gr\u00FC\u00DFe");
  EXPECT_TRUE(text == "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_TRUE(L"Gr\u00FC\u00DFe" == text);
  EXPECT_TRUE(text == CTString(L"Gr\u00FC\u00DFe"));
  EXPECT_FALSE(text == L"Grusse");
  EXPECT_FALSE(text == "Gr\xC3\xBC\xC3\x9F");
  EXPECT_TRUE(text != L"gr\u00FC\u00DFe");
  EXPECT_TRUE(text != "");
}

TEST(CTString, InsertAtEveryEdge) {
  struct Case {
    std::size_t position;
    const wchar_t* expected;
  };
  // Positions 4 and SIZE_MAX lie past the end and clamp to appending; every insert returns the new
  // length, 5.
  const Case cases[] = {
      {0, L"XYabc"}, {1, L"aXYbc"}, {3, L"abcXY"}, {4, L"abcXY"}, {SIZE_MAX, L"abcXY"},
  };
  for (const Case& c : cases) {
    CTString text(L"abc");
    EXPECT_EQ(text.Insert(c.position, CTString("XY")), 5u) << c.position;
    EXPECT_EQ(text.wstr(), c.expected) << c.position;
  }
  CTString self(L"ab");
  // Self-insert uses the text as it was before the insert: "ab" with "ab" at 1 becomes "aabb".
  self.Insert(1, self);
  EXPECT_EQ(self.wstr(), L"aabb");
  CTString empty;
  // Inserting past the end of empty text simply appends.
  empty.Insert(10, L"x");
  EXPECT_EQ(empty.wstr(), L"x");
}

TEST(CTString, DeleteAtEveryEdge) {
  struct Case {
    std::size_t position;
    std::size_t count;
    const wchar_t* expected;
  };
  // A count past the end deletes to the end, a position at or past the end changes nothing, and a
  // zero count is a no-op. For example, {1, 2} removes b and c from abcd, leaving ad. Each case
  // also checks that the returned length equals the new length.
  const Case cases[] = {
      {0, 1, L"bcd"},  {0, 4, L""},    {0, 100, L""},     {3, 1, L"abc"},     {3, SIZE_MAX, L"abc"},
      {1, 2, L"ad"},   {4, 1, L"abcd"}, {100, 1, L"abcd"}, {SIZE_MAX, 5, L"abcd"}, {2, 0, L"abcd"},
  };
  for (const Case& c : cases) {
    CTString text(L"abcd");
    const std::size_t length = text.Delete(c.position, c.count);
    EXPECT_EQ(text.wstr(), c.expected) << c.position << "," << c.count;
    EXPECT_EQ(length, text.length());
  }
  CTString single(L"xy");
  // With only a position given, Delete removes one character.
  single.Delete(0);
  EXPECT_EQ(single.wstr(), L"y");
}

TEST(CTString, LengthEmptyClear) {
  CTString text(L"\U0001F600ab");
  // The emoji is one wchar_t where wchar_t has 4 bytes and a surrogate pair where it has 2, so
  // length counts code units: 3 or 4.
  EXPECT_EQ(text.length(), sizeof(wchar_t) == 4 ? 3u : 4u);
  EXPECT_FALSE(text.empty());
  text.clear();
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.length(), 0u);
  EXPECT_STREQ(text.GetWString(), L"");
  EXPECT_STREQ(text.GetUtf8String(), "");
}

TEST(CTString, FormatFromAnEightBitFormat) {
  CTString text(L"old");
  // Format replaces the old text; the %s arguments are UTF-8, and %lu checks a value above
  // INT_MAX.
  EXPECT_TRUE(text.Format("%s\\%s: %d 0x%X %lu", "C:\\J\xC3\xBCrgen", "\xF0\x9F\x98\x80", -5, 255u,
                          4000000000ul));
  EXPECT_EQ(text.wstr(), L"C:\\J\u00FCrgen\\\U0001F600: -5 0xFF 4000000000");
  // AppendFormat keeps the text and adds to it; %ls takes a wide argument inside an 8-bit format.
  EXPECT_TRUE(text.AppendFormat(" %ls", L"wide"));
  EXPECT_EQ(text.wstr(), L"C:\\J\u00FCrgen\\\U0001F600: -5 0xFF 4000000000 wide");
}

TEST(CTString, FormatFromAWideFormat) {
  CTString text;
  EXPECT_TRUE(text.Format(L"%d.%d.%d.%d", 1, 0, 12, 345));
  EXPECT_EQ(text.wstr(), L"1.0.12.345");
  EXPECT_TRUE(text.AppendFormat(L" %ls", L"J\u00FCrgen \U0001F600"));
  EXPECT_EQ(text.wstr(), L"1.0.12.345 J\u00FCrgen \U0001F600");
  // Formatting to empty text still succeeds and leaves the text empty.
  EXPECT_TRUE(text.Format(L"%ls", L""));
  EXPECT_TRUE(text.empty());
}

TEST(CTString, FormatGrowsPastAnyFixedSize) {
  // The wide string is 70000 characters, past 65535, so a 16-bit size limit would show.
  const std::string longNarrow(5000, 'n');
  const std::wstring longWide(70000, L'w');
  CTString text;
  EXPECT_TRUE(text.Format("[%s]", longNarrow.c_str()));
  // 5000 characters plus the two brackets give 5002.
  EXPECT_EQ(text.length(), 5002u);
  EXPECT_EQ(text.wstr().back(), L']');
  EXPECT_TRUE(text.Format(L"[%ls]", longWide.c_str()));
  EXPECT_EQ(text.length(), 70002u);
  EXPECT_EQ(text.wstr().back(), L']');
  EXPECT_TRUE(text.AppendFormat("%s", longNarrow.c_str()));
  // The append adds 5000 to the 70002 from before, giving 75002.
  EXPECT_EQ(text.length(), 75002u);
}

TEST(CTString, ArgumentsAreNeverReadAsFormats) {
  CTString text;
  // The argument "%s%n%d" must come out literally; only the format string is parsed.
  EXPECT_TRUE(text.Format("%s", "%s%n%d"));
  EXPECT_EQ(text.wstr(), L"%s%n%d");
  EXPECT_TRUE(text.Format(L"%ls", L"%ls%n"));
  EXPECT_EQ(text.wstr(), L"%ls%n");
}

// The format is a variable here on purpose: a null format must be survivable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
TEST(CTString, NullFormatCountsAsEmpty) {
  const char* noNarrow = nullptr;
  const wchar_t* noWide = nullptr;
  CTString text(L"keep");
  // A null format appends nothing and still reports success.
  EXPECT_TRUE(text.AppendFormat(noNarrow));
  EXPECT_TRUE(text.AppendFormat(noWide));
  EXPECT_EQ(text.wstr(), L"keep");
  // A null format given to Format still replaces the text, leaving it empty.
  EXPECT_TRUE(text.Format(noNarrow));
  EXPECT_TRUE(text.empty());
  text = CTString(L"keep");
  EXPECT_TRUE(text.Format(noWide));
  EXPECT_TRUE(text.empty());
}
#pragma GCC diagnostic pop

TEST(CTString, ArgumentTheLibraryCannotConvertLeavesTheTextAndSaysSo) {
  // In the "C" locale the C library cannot convert a non-ASCII wide argument to 8 bits.
  const ScopedLocale locale("C");
  ASSERT_TRUE(locale.active());
#if defined(_WIN32)
  // The Windows C library's "C" locale passes wide values up to 0xFF through as bytes
  // instead of failing; CTString has no failure to report there.
  GTEST_SKIP() << "the Windows C library converts in the C locale";
#endif
  CTString text(L"unchanged");
  // Failure reports false and leaves the text as it was, for both directions of conversion.
  EXPECT_FALSE(text.Format("%ls", L"J\u00FCrgen"));
  EXPECT_EQ(text.wstr(), L"unchanged");
  EXPECT_FALSE(text.Format(L"%s", "J\xC3\xBCrgen"));
  EXPECT_EQ(text.wstr(), L"unchanged");
  // AppendFormat also keeps the old text on failure rather than appending part of the output.
  EXPECT_FALSE(text.AppendFormat(L"%s", "J\xC3\xBCrgen"));
  EXPECT_EQ(text.wstr(), L"unchanged");
}

}  // namespace
