/*
 * Tests FormatErrorText, which writes an error code and its message as "Error code N: message".
 * One form returns a std::string built from the platform's own message for the code. The other
 * fills a kErrorTextBufferSize buffer from a given message and returns the length written. The
 * cases fix signed printing of the code, the cut to 127 characters, a null message and literal use
 * of the message text.
 */
#include "common/error_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/system_error.h"

namespace {

TEST(ErrorText, CarriesTheCodeAndThePlatformMessage) {
  const std::string message = os::systemErrorMessage(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(FormatErrorText(ERROR_FILE_NOT_FOUND), "Error code 2: " + message);

  char buffer[kErrorTextBufferSize];
  const std::size_t length = FormatErrorText(buffer, ERROR_ACCESS_DENIED);
  EXPECT_EQ(std::string(buffer), "Error code 5: " + os::systemErrorMessage(ERROR_ACCESS_DENIED));
  EXPECT_EQ(length, std::strlen(buffer));
}

// 0x80070005 is 2147942405 unsigned; read as a signed 32-bit value it is 2147942405 - 4294967296 =
// -2147024891.
TEST(ErrorText, CodePrintsAsASignedNumber) {
  char buffer[kErrorTextBufferSize];
  FormatErrorText(buffer, 0x80070005u, "Access is denied.");
  EXPECT_STREQ(buffer, "Error code -2147024891: Access is denied.");
}

TEST(ErrorText, CutAt127Characters) {
  struct Case {
    std::size_t messageLength;
    std::size_t textLength;
  };
  // "Error code 2: " is 14 characters.
  const Case cases[] = {{0, 14}, {112, 126}, {113, 127}, {114, 127}, {500, 127}};
  // After the 14-character prefix, a 113-character message fills exactly 127 characters. Messages
  // of 114 or 500 are cut to those same 127, and the last buffer byte stays for the terminator.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messageLength);
    const std::string message(c.messageLength, 'm');
    char buffer[kErrorTextBufferSize];
    // The marker fill means the terminator check can only pass if the formatter wrote the zero
    // itself.
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(FormatErrorText(buffer, 2, message.c_str()), c.textLength);
    EXPECT_EQ(std::string(buffer), ("Error code 2: " + message).substr(0, c.textLength));
    EXPECT_EQ(buffer[kErrorTextBufferSize - 1], '\0');
  }
}

TEST(ErrorText, NullMessageCountsAsEmpty) {
  char buffer[kErrorTextBufferSize];
  FormatErrorText(buffer, 87, nullptr);
  EXPECT_STREQ(buffer, "Error code 87: ");
}

TEST(ErrorText, MessageIsNeverReadAsAFormat) {
  char buffer[kErrorTextBufferSize];
  FormatErrorText(buffer, 13, "%s%n%d");
  EXPECT_STREQ(buffer, "Error code 13: %s%n%d");
}

}  // namespace
