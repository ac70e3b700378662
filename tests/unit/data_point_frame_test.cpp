// The data-point frame: type byte 3, the text's length in 16 bits big-endian, the text.
#include "messages/upload/data_point_frame.h"

#include <gtest/gtest.h>

#include <string>

using fsulink::messages::frame_data_point;

// Passes texts of chosen lengths to frame_data_point and compares header, size and text, for
// example 300 = 1 * 256 + 44; it then tries lengths past 65535 and a text with a zero byte.
TEST(DataPointFrameTest, HeaderCarriesTheLengthBigEndian) {
  const struct {
    size_t length;
    unsigned char high;
    unsigned char low;
  } cases[] = {{0, 0, 0}, {255, 0, 255}, {256, 1, 0}, {300, 1, 44}, {65535, 255, 255}};
  for (const auto& c : cases) {
    std::string json(c.length, 'x');
    // Needs two characters, one for each brace.
    if (c.length > 1) json.front() = '{', json.back() = '}';
    auto frame = frame_data_point(json);
    ASSERT_TRUE(frame.has_value()) << c.length;
    ASSERT_EQ(frame->size(), c.length + 3) << c.length;
    EXPECT_EQ(static_cast<unsigned char>((*frame)[0]), 3) << c.length;
    EXPECT_EQ(static_cast<unsigned char>((*frame)[1]), c.high) << c.length;
    EXPECT_EQ(static_cast<unsigned char>((*frame)[2]), c.low) << c.length;
    EXPECT_EQ(frame->substr(3), json) << c.length;
  }
}

TEST(DataPointFrameTest, TextBeyondTheLengthFieldIsRefused) {
  // The first length that 16 bits cannot hold; its low 16 bits would read as 0.
  EXPECT_FALSE(frame_data_point(std::string(65536, 'x')).has_value());
  EXPECT_FALSE(frame_data_point(std::string(70000, 'x')).has_value());
}

TEST(DataPointFrameTest, ZeroBytesInTheTextAreCarried) {
  // The explicit length keeps the zero byte, where a plain C string would end.
  const std::string json("{\0}", 3);
  auto frame = frame_data_point(json);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->size(), 6u);
  EXPECT_EQ(frame->substr(3), json);
}
