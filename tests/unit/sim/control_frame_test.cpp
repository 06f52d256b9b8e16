/*
 * Checks the fixed-size control frames. A request of string arguments encodes to exactly
 * kControlRequestBytes and decodes back to the same list, and a reply keeps its exit code and
 * text. Arguments holding a zero byte or too long to fit encode to an empty frame. Frames of the
 * wrong size or without a terminating zero fail to decode, and reply text too long for the frame
 * is cut.
 */
#include <gtest/gtest.h>

#include "sim/control.h"

namespace {

TEST(SimControlFrames, RequestsRoundTripAndBadOnesAreRefused) {
  const std::vector<std::string> args = {"indicate", "{a289cc33-bcbb-8b4f-b6b0-133ec2aae6df}", "11", "01 02"};
  const auto frame = sim::encodeControlRequest(args);
  ASSERT_EQ(frame.size(), sim::kControlRequestBytes);
  std::vector<std::string> back;
  ASSERT_TRUE(sim::decodeControlRequest(frame, back));
  EXPECT_EQ(back, args);

  EXPECT_TRUE(sim::encodeControlRequest({std::string("a\0b", 3)}).empty());             // a zero inside
  EXPECT_TRUE(sim::encodeControlRequest({std::string(sim::kControlRequestBytes, 'x')}).empty());  // too long

  // A full-size frame with no zero byte anywhere has no terminator, so decoding must refuse it.
  std::vector<std::uint8_t> unterminated(sim::kControlRequestBytes, 'x');
  EXPECT_FALSE(sim::decodeControlRequest(unterminated, back));
  EXPECT_FALSE(sim::decodeControlRequest(std::vector<std::uint8_t>(10, 0), back));  // wrong size
}

TEST(SimControlFrames, RepliesRoundTripAndLongTextIsCut) {
  const sim::ControlResult result{1, "not sent\n"};
  sim::ControlResult back;
  ASSERT_TRUE(sim::decodeControlReply(sim::encodeControlReply(result), back));
  EXPECT_EQ(back.exitCode, 1);
  EXPECT_EQ(back.text, "not sent\n");

  const sim::ControlResult longOne{0, std::string(sim::kControlReplyBytes * 2, 'y')};
  const auto frame = sim::encodeControlReply(longOne);
  ASSERT_EQ(frame.size(), sim::kControlReplyBytes);
  ASSERT_TRUE(sim::decodeControlReply(frame, back));
  // The text is cut so that the whole frame stays kControlReplyBytes long; the kept text is pinned
  // at five bytes less than the frame.
  EXPECT_EQ(back.text.size(), sim::kControlReplyBytes - 5);
  EXPECT_FALSE(sim::decodeControlReply(std::vector<std::uint8_t>(100, 0), back));
}

}  // namespace
