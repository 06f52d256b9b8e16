/*
 * Checks the text helpers of imagematch. Decimal and hex parsing saturate instead of overflowing.
 * Case folding touches ASCII letters only. CompareSubsysID and CompareNoCase compare identifiers
 * and log both sides, which is why InProcessLog is attached.
 */
#include <gtest/gtest.h>

#include <climits>

#include "imagematch/text/compare.h"
#include "imagematch/text/text_rules.h"
#include "in_process_log.h"
#include "tests/support/imagematch_harness.h"

namespace {

using namespace imagematch;
using imagematch_test::InProcessLog;
using skerry::test::TempMachineRoot;
using skerry::test::imagematch::hasLine;

// Leading spaces and a sign are taken, reading stops at the first non-digit and an empty or
// non-numeric text gives 0; values past the int range saturate to INT_MAX or INT_MIN.
TEST(TextRules, DecimalReadsLikeAtoiWithoutOverflow) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"", 0},     {"12", 12},    {" 7x", 7},          {"-3", -3},          {"+4", 4},
               {"abc", 0},  {"0009", 9},   {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
  for (const Case& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
}

// Reading takes leading hex digits of either case and stops at the first other character ("12g4"
// gives 0x12). Values above 0x7FFFFFFF, including 0x80000000 and twelve-digit texts, are capped
// there.
TEST(TextRules, HexadecimalReadsLeadingDigitsUpToTheCap) {
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {{"", 0},          {"10", 16},        {"fF", 255},      {"12g4", 0x12},
               {"7FFFFFFF", 0x7FFFFFFF}, {"80000000", 0x7FFFFFFF}, {"123456789012", 0x7FFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(parseHexCapped(c.text), c.value) << c.text;
}

TEST(TextRules, CaseIsFoldedForAsciiLettersOnly) {
  EXPECT_TRUE(equalsIgnoreCase("Enable", "eNABLE"));
  EXPECT_FALSE(equalsIgnoreCase("Enable", "Enabled"));
  // Bytes above 0x7F pass through toLower unchanged.
  EXPECT_EQ(toLower("AbC-\xc3\x89"), "abc-\xc3\x89");
  EXPECT_EQ(toUpper("abc.0009"), "ABC.0009");
}

// Only the first four characters are compared, ignoring case. Texts shorter than that must agree
// in full: "abc" equals "ABC" but not "abcd", and two empty texts are equal.
TEST(Compare, SubsystemIdentifiersAgreeOnTheirFirstFourCharacters) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  struct Case {
    const char* left;
    const char* right;
    bool equal;
  } cases[] = {{"35001234", "3500ABCD", true}, {"abCD1234", "ABcd9999", true}, {"35001234", "35011234", false},
               {"abc", "abcd", false},         {"abc", "ABC", true},           {"", "", true}};
  for (const Case& c : cases) EXPECT_EQ(CompareSubsysID(c.left, c.right), c.equal) << c.left << " " << c.right;
  // Both sides appear lower-cased in the log, as 3500abcd shows.
  EXPECT_TRUE(hasLine(log.text(), "[CompareSubsysID] Left: 35001234, Right: 3500abcd"));
}

TEST(Compare, NoCaseComparesWholeTextsAndLogsBothSides) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  EXPECT_TRUE(CompareNoCase("V1.2.A", "v1.2.a"));
  // The whole text must match, so one trailing space makes the comparison fail.
  EXPECT_FALSE(CompareNoCase("V1.2.A", "v1.2.a "));
  EXPECT_TRUE(hasLine(log.text(), "-------------------------"));
  EXPECT_TRUE(hasLine(log.text(), "[CompareNoCase] Left: v1.2.a, Right: v1.2.a"));
}

}  // namespace
