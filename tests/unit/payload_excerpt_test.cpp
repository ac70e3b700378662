/*
 * Checks how a payload is shortened for logging: how many bytes are shown, and which suffix gives
 * the full length when something is left out.
 */
#include "logging/payload_excerpt.h"

#include <gtest/gtest.h>

#include <string>

using fsulink::logging::payload_excerpt;

TEST(PayloadExcerpt, ShowsUpTo4KiBThenTheTotalLengthAndNeverHalfACharacter) {
  const std::string two_byte = "\xc3\xa9";        // é
  const std::string three_byte = "\xe4\xb8\xad";  // 中
  struct Case {
    const char* name;
    std::string text;
    // Length of the whole payload, which may exceed the text at hand: 5000 bytes passed out of
    // 516319 still report 516319.
    size_t total;
    int shown;
    std::string suffix;
  };
  // In the two-byte row the character fills bytes 4096 and 4097, so the cut moves back to 4095.
  const Case cases[] = {
      {"empty", "", 0, 0, ""},
      {"small", std::string(100, 'a'), 100, 100, ""},
      {"exactly 4 KiB", std::string(4096, 'a'), 4096, 4096, ""},
      {"one byte more", std::string(4097, 'a'), 4097, 4096, "... (4097 bytes)"},
      {"printable part of a longer payload", std::string(5000, 'a'), 516319, 4096,
       "... (516319 bytes)"},
      {"two-byte character across the cut", std::string(4095, 'a') + two_byte + "b", 4098, 4095,
       "... (4098 bytes)"},
      {"three-byte character across the cut", std::string(4094, 'a') + three_byte + "b", 4098, 4094,
       "... (4098 bytes)"},
      {"character ending at the cut", std::string(4093, 'a') + three_byte + "b", 4097, 4096,
       "... (4097 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = payload_excerpt(c.text.data(), c.text.size(), c.total);
    EXPECT_EQ(e.shown, c.shown);
    EXPECT_EQ(std::string(e.suffix), c.suffix);
  }
  EXPECT_EQ(payload_excerpt(nullptr, 5000, 5000).shown, 0);
}
