// The hand-written wrapper around the snapshot text: byte for byte what json-c's default
// serialiser writes for { "content": <text> }, for every byte value and any mix of them.
#include "messages/upload/content_wrapper.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "messages/json_ptr.h"
#include "messages/upload/data_point_frame.h"

namespace {

using namespace fsulink::messages;

// json-c's own wrapper around text.
std::string json_c_wrapper(const std::string& text) {
  // The text is copied into a string of its own before the wrapper object is released on return.
  JsonPtr wrapper = json_new_object();
  json_add_string(wrapper.get(), "content", text);
  return std::string(json_text(wrapper.get()));
}

// json-c's own escaping of text, without the quotes.
std::string json_c_body(const std::string& text) {
  JsonPtr s = json_new_string(text);
  std::string quoted(json_text(s.get()));
  // Cutting one character at each end leaves the body: a"b is quoted in six characters, and
  // substr(1, 4) keeps a\"b.
  return quoted.substr(1, quoted.size() - 2);
}

std::string body(const std::string& text, const std::string& before = "") {
  std::string out = before;
  append_json_string_body(out, text);
  return out.substr(before.size());
}

// expected_length is only a size hint: whatever it is, the frame must come out the same. An ASSERT
// that fails here leaves this helper, not the calling test.
void expect_frame_matches(const std::string& text, size_t expected_length) {
  const std::string wrapper = json_c_wrapper(text);
  std::optional<std::string> frame = frame_content(text, expected_length);
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(frame->size(), wrapper.size() + kFrameHeader);
  EXPECT_EQ(static_cast<unsigned char>((*frame)[0]), kDataPointType);
  // The length field is high byte first: a wrapper of 300 bytes gives 1 and 44. The casts matter
  // where char is signed, since a byte of 200 would otherwise count as -56.
  EXPECT_EQ(
      static_cast<unsigned char>((*frame)[1]) * 256u + static_cast<unsigned char>((*frame)[2]),
      wrapper.size());
  EXPECT_EQ(frame->substr(kFrameHeader), wrapper);
  EXPECT_EQ(wrapper_length(text), wrapper.size());
}

// Texts of the given length from bytes drawn from alphabet.
std::string random_text(std::mt19937& rng, size_t length, const std::string& alphabet) {
  std::string s(length, '\0');
  // alphabet must not be empty, as its size is the divisor.
  for (char& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

std::string all_bytes() {
  std::string s;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

}  // namespace

TEST(ContentWrapperTest, EveryByteValueIsEscapedAsJsonCEscapesIt) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(body(one), json_c_body(one)) << "byte " << b;
    // Again inside a run long enough for the scan that takes eight bytes at a time.
    const std::string inside = "abcdefghij" + one + "klmnopqrstuvwxyz";
    EXPECT_EQ(body(inside), json_c_body(inside)) << "byte " << b;
  }
}

TEST(ContentWrapperTest, EveryPairOfBytesAtEveryPositionOfAWord) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      // Each pair gets one start position from 0 to 8. With a = 3 and b = 4 it is 7, so the pair
      // straddles the first eight-byte boundary.
      const size_t at = static_cast<size_t>(a + b) % 9;
      std::string text(16, 'x');
      text[at] = static_cast<char>(a);
      text[at + 1] = static_cast<char>(b);
      ASSERT_EQ(body(text), json_c_body(text)) << a << " " << b;
    }
  }
}

TEST(ContentWrapperTest, RandomTextsGiveJsonCsWrapperAndLength) {
  // The fixed seed gives the same texts in each run, so a failing iteration can be repeated.
  std::mt19937 rng(20240601);
  const std::string bytes = all_bytes();
  const std::string jsonish = "{}[]:, \"\\/abcXYZ019.-\t\n\x01\x7f\xc3\xa9";
  for (int i = 0; i < 3000; ++i) {
    // The length runs from 0 to 399, so empty texts can occur.
    const size_t length = rng() % 400;
    const std::string text = random_text(rng, length, i % 2 == 0 ? bytes : jsonish);
    const std::string wrapper = json_c_wrapper(text);
    SCOPED_TRACE(i);
    // Buffers sized by the caller's expectation: none, exact, too small, too large.
    expect_frame_matches(text, 0);
    expect_frame_matches(text, wrapper.size());
    expect_frame_matches(text, wrapper.size() / 2);
    expect_frame_matches(text, wrapper.size() + 1000);
  }
}

TEST(ContentWrapperTest, AppendingKeepsWhatIsAlreadyThere) {
  const std::string text = "{ \"a\": \"b/c\\\\d\" }";
  std::string out = "prefix";
  append_json_string_body(out, text);
  EXPECT_EQ(out, "prefix" + json_c_body(text));
  std::string empty_text = "prefix";
  append_json_string_body(empty_text, "");
  EXPECT_EQ(empty_text, "prefix");
}

TEST(ContentWrapperTest, SnapshotTextOfJsonCIsWrappedAsJsonCWrapsIt) {
  JsonPtr snapshot = json_new_object();
  json_add_string(snapshot.get(), "fsuid", "FSU/0001");
  json_add_string(snapshot.get(), "Time", "2023-07-24 01:56:43");
  json_add_string(snapshot.get(), "odd", all_bytes());
  // This text already holds escapes, and wrapping escapes them again: the slash in the fsuid is \/
  // here and \\\/ in the wrapper.
  const std::string text(json_text(snapshot.get()));
  expect_frame_matches(text, 0);
}

TEST(ContentWrapperTest, WrapperBeyondTheLengthFieldIsRefused) {
  // The empty wrapper is 17 bytes, so with a limit of 65535 the longest plain text is 65518 bytes.
  // One more would need a length of 65536, which two bytes cannot hold.
  const size_t overhead = json_c_wrapper("").size();
  const std::string fits(kMaxFramedJson - overhead, 'x');
  std::optional<std::string> frame = frame_content(fits);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->size(), kMaxFramedJson + kFrameHeader);
  EXPECT_EQ(static_cast<unsigned char>((*frame)[1]), 255);
  EXPECT_EQ(static_cast<unsigned char>((*frame)[2]), 255);
  EXPECT_FALSE(frame_content(fits + "x").has_value());
  // A quote takes two bytes in the wrapper.
  EXPECT_FALSE(frame_content(std::string(kMaxFramedJson / 2, '"')).has_value());
}
