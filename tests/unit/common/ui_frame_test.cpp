/*
 * Tests ui_frame. encode writes a wide message into a fixed Frame of UTF-16LE code units with a
 * zero terminator and zero padding. decode turns a byte span back into an optional message or a
 * FrameError.
 */
#include "common/ui_frame.h"

#include <gtest/gtest.h>

namespace {

TEST(UiFrame, EncodesUtf16leWithTerminatorAndZeroPadding) {
  const ui_frame::Frame frame = ui_frame::encode(L"45% complete");
  EXPECT_EQ(frame[0], '4');
  EXPECT_EQ(frame[1], 0);
  // "45% complete" has 12 characters, so 'e' is unit 11 at byte 22 and the terminator takes bytes
  // 24 and 25.
  EXPECT_EQ(frame[22], 'e');
  for (std::size_t i = 24; i < frame.size(); ++i) EXPECT_EQ(frame[i], 0) << i;
  const ui_frame::Decoded decoded = ui_frame::decode(frame.data(), frame.size());
  ASSERT_TRUE(decoded.message);
  EXPECT_EQ(*decoded.message, L"45% complete");
}

TEST(UiFrame, CutsLongMessagesToTheLastWholeCharacter) {
  const std::wstring longText(300, L'x');
  const ui_frame::Frame frame = ui_frame::encode(longText);
  // Even when given 300 characters, the last two bytes stay zero as the terminator.
  EXPECT_EQ(frame[254], 0);
  EXPECT_EQ(frame[255], 0);
  const ui_frame::Decoded decoded = ui_frame::decode(frame.data(), frame.size());
  ASSERT_TRUE(decoded.message);
  EXPECT_EQ(decoded.message->size(), ui_frame::kMaxMessageCharacters);
}

TEST(UiFrame, RefusesFramesOfTheWrongSizeOrWithoutTerminator) {
  const ui_frame::Frame good = ui_frame::encode(L"echo");
  struct Case { std::size_t size; bool fill; ui_frame::FrameError error; };
  for (const Case& c : {Case{255, false, ui_frame::FrameError::kWrongSize},
                        Case{0, false, ui_frame::FrameError::kWrongSize},
                        Case{256, true, ui_frame::FrameError::kNotTerminated}}) {
    // A 256-byte frame filled with 'A' is the right size but has no zero unit. Sizes 255 and 0,
    // like 257 below, are the wrong size.
    std::vector<std::uint8_t> bytes(good.begin(), good.end());
    if (c.fill) std::fill(bytes.begin(), bytes.end(), 'A');
    // At least one byte is kept, so data() points at storage even when the declared size is 0.
    bytes.resize(std::max<std::size_t>(c.size, 1));
    const ui_frame::Decoded decoded = ui_frame::decode(bytes.data(), c.size);
    EXPECT_FALSE(decoded.message) << c.size;
    EXPECT_EQ(decoded.error, c.error) << c.size;
  }
  std::vector<std::uint8_t> longer(good.begin(), good.end());
  longer.push_back(0);
  EXPECT_FALSE(ui_frame::decode(longer.data(), longer.size()).message);
}

}  // namespace
