// Well-formed UTF-8 as the topic texts and the registration body take it: the edges of
// each lead byte's range, and the forms that look like UTF-8 and are not.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

using fsulink::platform::utf8_sequence_length;
using fsulink::platform::valid_utf8;

namespace {

struct Utf8Case {
  const char* name;
  std::string text;
  size_t first_length;  // of the sequence at 0; 0: none starts there
};

TEST(Utf8Test, SequencesAtTheEdgesOfEachForm) {
  const Utf8Case cases[] = {
      {"ASCII", "a", 1},
      {"zero byte", std::string(1, '\0'), 1},
      {"U+0080", "\xc2\x80", 2},
      {"U+07FF", "\xdf\xbf", 2},
      {"overlong two bytes", "\xc1\xbf", 0},
      {"U+0800", "\xe0\xa0\x80", 3},
      {"overlong three bytes", "\xe0\x9f\xbf", 0},
      {"U+D7FF", "\xed\x9f\xbf", 3},
      {"surrogate U+D800", "\xed\xa0\x80", 0},
      {"U+FFFF", "\xef\xbf\xbf", 3},
      {"U+10000", "\xf0\x90\x80\x80", 4},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", 0},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", 4},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0},
      {"lead byte F5", "\xf5\x80\x80\x80", 0},
      {"lone continuation byte", "\x80", 0},
      {"cut short", "\xe4\xb8", 0},
      {"continuation missing", "\xe4\x41\x41", 0},
      {"GBK text", "\xb5\xe7", 0},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_sequence_length(c.text, 0), c.first_length);
    EXPECT_EQ(valid_utf8(c.text), c.first_length == c.text.size());
  }
}

TEST(Utf8Test, WholeTextsAndPositions) {
  const std::string mixed = "a\xe4\xb8\xad\xf0\x9f\x98\x80z";  // a, U+4E2D, U+1F600, z
  EXPECT_TRUE(valid_utf8(mixed));
  EXPECT_EQ(utf8_sequence_length(mixed, 1), 3u);
  EXPECT_EQ(utf8_sequence_length(mixed, 4), 4u);
  EXPECT_EQ(utf8_sequence_length(mixed, 2), 0u);  // inside a sequence
  EXPECT_EQ(utf8_sequence_length(mixed, mixed.size()), 0u);
  EXPECT_TRUE(valid_utf8(""));
  EXPECT_FALSE(valid_utf8(mixed + "\xc2"));
}

}  // namespace
