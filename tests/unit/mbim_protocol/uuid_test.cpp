/*
 * Checks the mbim UUID helpers. A constant's bytes must sit in the same order as its text reads.
 * Formatting must give braced text in upper or lower case, in narrow or wide strings. Parsing must
 * take braced or bare text of either case, and reject anything else without changing its output.
 * Text comparison must ignore case and braces, but fail when the text does not parse.
 */
#include <gtest/gtest.h>

#include "os/mbim/uuid.h"

namespace {

TEST(MbimUuid, BasicConnectIsInTextOrderOnTheWire) {
  // The expected bytes are the text's hex pairs read left to right, with no swap of the first
  // three groups: A2 89 CC 33 comes first, not 33 CC 89 A2.
  const std::array<std::uint8_t, 16> wire = {0xa2, 0x89, 0xcc, 0x33, 0xbc, 0xbb, 0x8b, 0x4f,
                                             0xb6, 0xb0, 0x13, 0x3e, 0xc2, 0xaa, 0xe6, 0xdf};
  EXPECT_EQ(mbim::kUuidBasicConnect.bytes, wire);
  EXPECT_EQ(mbim::formatUuid(mbim::kUuidBasicConnect), "{A289CC33-BCBB-8B4F-B6B0-133EC2AAE6DF}");
  // Passing false gives lower-case hex; without the argument, as above, the hex is upper case.
  EXPECT_EQ(mbim::formatUuid(mbim::kUuidBasicConnect, false), "{a289cc33-bcbb-8b4f-b6b0-133ec2aae6df}");
  EXPECT_EQ(mbim::formatUuidWide(mbim::kUuidBasicConnect), L"{A289CC33-BCBB-8B4F-B6B0-133EC2AAE6DF}");
}

TEST(MbimUuid, ParsesBracedAndBareTextOfEitherCase) {
  // Mixed case within one string (the 423b group) and missing braces both parse; formatting turns
  // all three into the same braced upper-case text.
  const char* forms[] = {
      "{3E167449-8EB3-423b-8F8F-473E82F5813F}",
      "{3e167449-8eb3-423B-8f8f-473e82f5813f}",
      "3E167449-8EB3-423B-8F8F-473E82F5813F",
  };
  for (const char* text : forms) {
    mbim::Uuid id;
    ASSERT_TRUE(mbim::parseUuid(std::string_view(text), id)) << text;
    EXPECT_EQ(mbim::formatUuid(id), "{3E167449-8EB3-423B-8F8F-473E82F5813F}") << text;
  }
  mbim::Uuid wide;
  // The wide-string overload of parseUuid follows the same rules.
  ASSERT_TRUE(mbim::parseUuid(std::wstring_view(L"{59a7f323-fe5a-4301-b185-b8ea9e6167b7}"), wide));
  EXPECT_EQ(mbim::formatUuid(wide), "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}");
}

TEST(MbimUuid, RejectsMalformedTextAndLeavesTheOutputAlone) {
  // Each entry breaks one rule of the braced or bare form: wrong length, an unbalanced brace, a
  // missing dash, a non-hex digit, a leading space or a space in place of a dash.
  const char* bad[] = {
      "",
      "{}",
      "{3E167449-8EB3-423B-8F8F-473E82F5813F",    // one brace
      "3E167449-8EB3-423B-8F8F-473E82F5813F}",
      "{3E167449-8EB3-423B-8F8F-473E82F5813}",    // short
      "{3E167449-8EB3-423B-8F8F-473E82F5813FF}",  // long
      "{3E1674498EB3-423B-8F8F-473E82F5813F0}",   // dash missing
      "{3E167449-8EB3-423B-8F8F-473E82F5813G}",   // not hex
      " {3E167449-8EB3-423B-8F8F-473E82F5813F}",
      "{3E167449 8EB3-423B-8F8F-473E82F5813F}",
  };
  for (const char* text : bad) {
    // Seeding id with a known value lets the next check prove that a failed parse leaves the
    // output unchanged.
    mbim::Uuid id = mbim::kUuidBasicConnect;
    EXPECT_FALSE(mbim::parseUuid(std::string_view(text), id)) << text;
    EXPECT_EQ(id, mbim::kUuidBasicConnect) << text;
  }
  // uuidFromText reports failure by returning a null UUID instead of a flag.
  EXPECT_TRUE(mbim::uuidFromText("nonsense").isNull());
}

TEST(MbimUuid, TextComparisonIgnoresCaseAndBraces) {
  EXPECT_TRUE(mbim::sameUuidText("{fa142322-166b-4fd9-89f0-99be90ae8e3d}", "FA142322-166B-4FD9-89F0-99BE90AE8E3D"));
  EXPECT_TRUE(mbim::sameUuidText(std::wstring_view(L"{4EDD4F2F-522C-4ED7-9A14-DD8085680601}"),
                                 std::wstring_view(L"{4edd4f2f-522c-4ed7-9a14-dd8085680601}")));
  EXPECT_FALSE(mbim::sameUuidText("{fa142322-166b-4fd9-89f0-99be90ae8e3d}", "{fa142322-166b-4fd9-89f0-99be90ae8e3e}"));
  // Two identical strings still compare false when neither parses, so equality is decided on
  // parsed UUIDs, not on raw text.
  EXPECT_FALSE(mbim::sameUuidText("garbage", "garbage"));
}

}  // namespace
