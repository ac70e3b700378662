// Value texts without printf: the bytes of printf's "%.3f", "%f" and "%ld", checked
// against printf itself across the whole float range.
#include "messages/decimal_text.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace fsulink::messages;

// The reference text comes from printf itself. The longest one asked for is -FLT_MAX with twelve
// decimals: a sign, 39 digits, a point and 12 decimals make 53 characters, so 128 bytes never cut
// it.
std::string printf_text(float value, int decimals) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
  return buf;
}

// The count that fixed_text returns must equal strlen, so a missing terminator or a wrong count
// fails here and not only in the comparison with printf.
std::string fixed(float value, int decimals) {
  char buf[kDecimalTextSize];
  size_t n = fixed_text(value, decimals, buf);
  EXPECT_EQ(std::strlen(buf), n);
  return std::string(buf, n);
}

float from_bits(uint32_t bits) {
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The float texts the upload uses, compared with printf.
void expect_like_printf(float value) {
  for (int decimals : {3, 6}) {
    // ASSERT leaves only this helper, so a loop in a test goes on to its next value after a
    // failure.
    ASSERT_EQ(fixed(value, decimals), printf_text(value, decimals))
        << "decimals " << decimals << " value " << printf_text(value, 12);
  }
}

}  // namespace

TEST(DecimalTextTest, PlainInTheCLocaleRoundingToNearest) { EXPECT_TRUE(plain_decimal_texts()); }

// A step of 4093 is far below the 2^23 patterns that share one exponent, so each exponent is met
// about 2,000 times. The counter has 64 bits because a 32-bit one would wrap and never end the
// loop.
TEST(DecimalTextTest, BitPatternsAcrossTheWholeFloatRange) {
  // Every 4093rd pattern: all exponents, both signs, subnormals, infinities and NaNs.
  for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 4093) {
    expect_like_printf(from_bits(static_cast<uint32_t>(bits)));
  }
}

TEST(DecimalTextTest, ExactHalvesRoundToEvenAsPrintfRoundsThem) {
  // Multiples of 2^-16 hold every exact tie of three and six decimals in this range.
  for (int i = -300000; i <= 300000; ++i)
    expect_like_printf(std::ldexp(static_cast<float>(i), -16));
  for (float v : {0.0625f, 0.1875f, 0.0078125f, 2.5e-4f, 0.9995f, 0.9999995f, 9.9995f, 999999.5f}) {
    expect_like_printf(v);
    expect_like_printf(-v);
  }
}

TEST(DecimalTextTest, EdgeValues) {
  const float inf = std::numeric_limits<float>::infinity();
  for (float v : {0.0f,
                  -0.0f,
                  1e-30f,
                  -1e-30f,
                  FLT_MIN,
                  FLT_TRUE_MIN,
                  -FLT_TRUE_MIN,
                  FLT_MAX,
                  -FLT_MAX,
                  FLT_EPSILON,
                  16777216.0f,
                  16777217.0f,
                  1099511627776.0f /* 2^40 */,
                  2199023255552.0f /* 2^41 */,
                  18446744073709551616.0f /* 2^64 */,
                  1e20f,
                  23.5f,
                  21.5f,
                  -21.5f,
                  0.1f,
                  0.7f,
                  1.0f / 3.0f,
                  inf,
                  -inf,
                  std::numeric_limits<float>::quiet_NaN(),
                  -std::numeric_limits<float>::quiet_NaN()}) {
    expect_like_printf(v);
  }
  EXPECT_EQ(fixed(21.5f, 3), "21.500");
  EXPECT_EQ(fixed(21.5f, 6), "21.500000");
  EXPECT_EQ(fixed(-0.0f, 6), "-0.000000");
}

TEST(DecimalTextTest, EveryDecimalCountFromOneToNine) {
  for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 65521) {
    const float v = from_bits(static_cast<uint32_t>(bits));
    // Nine decimals of the largest negative values take 50 characters and a terminator, which
    // kDecimalTextSize must hold.
    for (int decimals = 1; decimals <= 9; ++decimals) {
      ASSERT_EQ(fixed(v, decimals), printf_text(v, decimals)) << decimals << " " << bits;
    }
  }
}

TEST(DecimalTextTest, IntegersAsPrintfLd) {
  auto expect_ld = [](int32_t v) {
    char mine[kDecimalTextSize];
    char theirs[32];
    size_t n = int_text(v, mine);
    std::snprintf(theirs, sizeof theirs, "%ld", static_cast<long>(v));
    ASSERT_STREQ(mine, theirs);
    ASSERT_EQ(n, std::strlen(theirs));
  };
  for (int32_t v : {INT32_MIN, INT32_MIN + 1, -1000000000, -10, -9, -1, 0, 1, 9, 10, 999999999,
                    1000000000, INT32_MAX}) {
    expect_ld(v);
  }
  // The counter is wider than the values because the last step passes INT32_MAX, which would
  // overflow an int32_t.
  for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 99991) expect_ld(static_cast<int32_t>(v));
  for (int32_t v = -100000; v <= 100000; ++v) expect_ld(v);
}

TEST(DecimalTextTest, OtherRoundingModesAreNotPlain) {
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  const bool plain = plain_decimal_texts();
  // Nearest rounding is restored before the checks, so a failing one cannot leave the mode changed
  // for later tests.
  std::fesetround(FE_TONEAREST);
  EXPECT_FALSE(plain);
  EXPECT_TRUE(plain_decimal_texts());
}

TEST(DecimalTextTest, ALocaleWithAnotherDecimalPointIsNotPlain) {
  locale_t comma = nullptr;
  for (const char* name :
       {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"}) {
    comma = newlocale(LC_NUMERIC_MASK, name, nullptr);
    if (comma != nullptr) break;
  }
  if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  locale_t before = uselocale(comma);
  const bool plain = plain_decimal_texts();
  // The thread's former locale must be back in place before the other one is freed, since a locale
  // in use may not be freed.
  uselocale(before);
  freelocale(comma);
  EXPECT_FALSE(plain);
}
