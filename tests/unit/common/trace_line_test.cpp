/*
 * Tests formatTraceLine, which formats a printf-style line into a kTraceLineBufferSize buffer and
 * returns its length. Lines are cut to kTraceLineMaxLength characters without splitting a UTF-8
 * character, and every unused byte is zeroed on each call. Text that comes from arguments is
 * copied, not read as a format. Wide arguments are converted through the current C locale.
 */
#include "common/trace_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/common/scoped_locale.h"

namespace {

// Buffers filled with a marker first show that the formatter zeroes what it does not use.
struct Buffer {
  Buffer() { std::memset(bytes, 0x5A, sizeof bytes); }
  char bytes[kTraceLineBufferSize];
};

TEST(TraceLine, Constants) {
  EXPECT_EQ(kTraceLineBufferSize, 500u);
  EXPECT_EQ(kTraceLineSizeLimit, 499u);
  EXPECT_EQ(kTraceLineMaxLength, 498u);
}

TEST(TraceLine, LongTextsAreCutTo498Characters) {
  struct Case {
    std::size_t textLength;
    std::size_t keptLength;
  };
  // With the 500-byte buffer, any text of 499 characters or more keeps 498.
  const Case cases[] = {{0, 0}, {1, 1}, {497, 497}, {498, 498}, {499, 498}, {500, 498}, {600, 498}, {5000, 498}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.textLength);
    const std::string textIn(c.textLength, 'x');
    Buffer buffer;
    EXPECT_EQ(formatTraceLine(buffer.bytes, "%s", textIn.c_str()), c.keptLength);
    EXPECT_EQ(std::strlen(buffer.bytes), c.keptLength);
    EXPECT_EQ(std::string(buffer.bytes), textIn.substr(0, c.keptLength));
    // Every byte from the end of the text to the end of the buffer must be zero, replacing the
    // marker.
    for (std::size_t i = c.keptLength; i < kTraceLineBufferSize; ++i) {
      ASSERT_EQ(buffer.bytes[i], '\0') << i;
    }
  }
}

TEST(TraceLine, DocumentedLineForm) {
  Buffer buffer;
  const std::size_t length = formatTraceLine(
      buffer.bytes, "SkerrySvcWork::SetConditionEvent : SetEvent -> (%d) %ls\n", 17, L"BIN_READY_TRIGGER");
  EXPECT_STREQ(buffer.bytes, "SkerrySvcWork::SetConditionEvent : SetEvent -> (17) BIN_READY_TRIGGER\n");
  EXPECT_EQ(length, std::strlen(buffer.bytes));
}

TEST(TraceLine, ArgumentsArePrintedLiterally) {
  Buffer buffer;
  formatTraceLine(buffer.bytes, "CFileIo::checkFileExist : File: %s exist\n", "%s%n");
  EXPECT_STREQ(buffer.bytes, "CFileIo::checkFileExist : File: %s%n exist\n");
  formatTraceLine(buffer.bytes, "Registry::queryRegistryDWORD : Key: %ls\n", L"%ls%n%x");
  EXPECT_STREQ(buffer.bytes, "Registry::queryRegistryDWORD : Key: %ls%n%x\n");
}

TEST(TraceLine, ACutNeverSplitsAUtf8Character) {
  // 497 ASCII characters, then a two-byte character across the limit.
  const std::string textIn = std::string(497, 'a') + "\xC3\xA9" + "tail";
  Buffer buffer;
  // The 497 characters plus the two bytes of é would reach 499, past the 498 limit. So the cut
  // falls before é and the line ends at 497.
  EXPECT_EQ(formatTraceLine(buffer.bytes, "%s", textIn.c_str()), 497u);
  EXPECT_EQ(std::string(buffer.bytes), std::string(497, 'a'));
  EXPECT_EQ(buffer.bytes[497], '\0');

  const std::string fits = std::string(496, 'a') + "\xC3\xA9" + "tail";
  // With 496 leading characters, é ends exactly at 498 and is kept, while "tail" is dropped.
  EXPECT_EQ(formatTraceLine(buffer.bytes, "%s", fits.c_str()), 498u);
  EXPECT_EQ(std::string(buffer.bytes), std::string(496, 'a') + "\xC3\xA9");
}

TEST(TraceLine, EachCallStartsFromAZeroedBuffer) {
  Buffer buffer;
  formatTraceLine(buffer.bytes, "%s", std::string(400, 'y').c_str());
  // The second, shorter line must leave behind no bytes of the 400-character first one.
  formatTraceLine(buffer.bytes, "short\n");
  EXPECT_STREQ(buffer.bytes, "short\n");
  for (std::size_t i = 6; i < kTraceLineBufferSize; ++i) ASSERT_EQ(buffer.bytes[i], '\0') << i;
}

TEST(TraceLine, ArgumentTheLibraryCannotConvertEndsTheLine) {
  // In the C locale ü has no multibyte form, so its conversion fails. The line must still be
  // terminated, no longer than the maximum, and keep the text before the argument.
  const ScopedLocale locale("C");
  ASSERT_TRUE(locale.active());
  Buffer buffer;
  const std::size_t length = formatTraceLine(buffer.bytes, "CFileIo::checkFileExist : File: %ls exist\n",
                                             L"C:\\J\u00FCrgen");
  EXPECT_EQ(length, std::strlen(buffer.bytes));
  EXPECT_LE(length, kTraceLineMaxLength);
  EXPECT_EQ(std::string(buffer.bytes).rfind("CFileIo::checkFileExist : File: ", 0), 0u);
  EXPECT_EQ(buffer.bytes[kTraceLineBufferSize - 1], '\0');
}

TEST(TraceLine, NonAsciiWideArgumentsInAUtf8Locale) {
  const ScopedLocale locale("C.UTF-8");
#if defined(_WIN32)
  // The Windows C library has no UTF-8 locale to switch to.
  if (!locale.active()) GTEST_SKIP() << "no C.UTF-8 locale in this C library";
#endif
  ASSERT_TRUE(locale.active());
  Buffer buffer;
  formatTraceLine(buffer.bytes, "File: %ls\n", L"C:\\J\u00FCrgen");
  // ü is written as its UTF-8 bytes C3 BC.
  EXPECT_STREQ(buffer.bytes, "File: C:\\J\xC3\xBCrgen\n");
}

}  // namespace
