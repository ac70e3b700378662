#include "messages/decimal_text.h"

#include <langinfo.h>

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

namespace fsulink::messages {

namespace {

constexpr uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                               100000, 1000000, 10000000, 100000000, 1000000000};
constexpr int kMaxDecimals = 9;

// The float's exact value is mantissa * 2^exponent (IEEE 754 single precision).
constexpr int kMantissaBits = 23;
constexpr int kExponentBias = 150;  // 127 plus the mantissa's 23 fraction bits
constexpr uint32_t kExponentAll = 0xff;
// Beyond this the integer part needs more than 64 bits.
constexpr int kMaxShift = 64 - (kMantissaBits + 1);

// Writes value's decimal digits ending just before end; returns where they start.
char* digits_before(uint64_t value, char* end) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

size_t printf_text(float value, int decimals, char (&buf)[kDecimalTextSize]) {
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
  return n < 0 ? 0 : static_cast<size_t>(n);
}

size_t copy_out(const char* start, const char* end, char (&buf)[kDecimalTextSize]) {
  const size_t length = static_cast<size_t>(end - start);
  std::memcpy(buf, start, length);
  buf[length] = '\0';
  return length;
}

// A finite float as sign, integer mantissa and binary exponent: value = mantissa * 2^exponent.
struct FloatParts {
  bool negative;
  uint64_t mantissa;
  int exponent;
};

// nullopt for infinities and NaNs.
std::optional<FloatParts> parts_of(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const uint32_t biased = (bits >> kMantissaBits) & kExponentAll;
  if (biased == kExponentAll) return std::nullopt;
  const uint64_t fraction = bits & ((1u << kMantissaBits) - 1);
  // Subnormals have the exponent of the smallest normal and no implicit bit.
  FloatParts parts{};
  parts.negative = (bits >> 31) != 0;
  parts.mantissa = biased == 0 ? fraction : fraction | (1u << kMantissaBits);
  parts.exponent = (biased == 0 ? 1 : static_cast<int>(biased)) - kExponentBias;
  return parts;
}

struct FixedPoint {
  uint64_t integer = 0;
  uint64_t decimal = 0;  // the decimals as one integer, rounded as printf rounds
};

// mantissa * 2^exponent with its decimals scaled by scale (10^decimals); exponent at
// most kMaxShift.
FixedPoint fixed_point(uint64_t mantissa, int exponent, uint64_t scale) {
  FixedPoint f;
  if (exponent >= 0) {
    f.integer = mantissa << exponent;
    return f;
  }
  // Below 2^-40, far under half of the last decimal's unit: every digit is 0.
  if (-exponent >= 64) return f;
  const int shift = -exponent;
  const uint64_t mask = (uint64_t{1} << shift) - 1;
  f.integer = mantissa >> shift;
  // Below 2^24 * 10^9 < 2^54: exact in 64 bits.
  const uint64_t scaled = (mantissa & mask) * scale;
  f.decimal = scaled >> shift;
  const uint64_t rest = scaled & mask;
  const uint64_t half = uint64_t{1} << (shift - 1);
  // Round half to even on the last digit printed, as printf does when rounding to nearest.
  if (rest > half || (rest == half && (f.decimal & 1) != 0)) ++f.decimal;
  if (f.decimal == scale) {
    ++f.integer;
    f.decimal = 0;
  }
  return f;
}

}  // namespace

bool plain_decimal_texts() {
  const char* point = nl_langinfo(RADIXCHAR);
  return point != nullptr && std::strcmp(point, ".") == 0 && std::fegetround() == FE_TONEAREST;
}

size_t fixed_text(float value, int decimals, char (&buf)[kDecimalTextSize]) {
  if (decimals < 1 || decimals > kMaxDecimals) return printf_text(value, decimals, buf);
  const std::optional<FloatParts> parts = parts_of(value);
  if (!parts || parts->exponent > kMaxShift) return printf_text(value, decimals, buf);
  const FixedPoint fixed = fixed_point(parts->mantissa, parts->exponent, kPow10[decimals]);

  char tmp[kDecimalTextSize];
  char* end = tmp + sizeof tmp;
  char* start = end - decimals;
  uint64_t d = fixed.decimal;
  for (char* p = end; p != start;) {
    *--p = static_cast<char>('0' + d % 10);
    d /= 10;
  }
  *--start = '.';
  start = digits_before(fixed.integer, start);
  if (parts->negative) *--start = '-';  // printf keeps the sign of -0 and of values rounded to 0
  return copy_out(start, end, buf);
}

size_t int_text(int32_t value, char (&buf)[kDecimalTextSize]) {
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char tmp[kDecimalTextSize];
  char* end = tmp + sizeof tmp;
  char* start = digits_before(magnitude, end);
  if (value < 0) *--start = '-';
  return copy_out(start, end, buf);
}

size_t shortest_float_text(float value, char (&buf)[kDecimalTextSize]) {
  // Without a format, to_chars gives the shortest form that reads back exactly (plain or
  // with an exponent, whichever is shorter), independent of the locale.
  const std::to_chars_result done = std::to_chars(buf, buf + sizeof buf - 3, value);
  char* end = done.ptr;
  if (std::find_if(buf, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
    *end++ = '.';
    *end++ = '0';
  }
  *end = '\0';
  return static_cast<size_t>(end - buf);
}

}  // namespace fsulink::messages
