#include "messages/decimal_text.h"

#include <langinfo.h>

#include <cfenv>
#include <cstdio>
#include <cstring>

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

}  // namespace

bool plain_decimal_texts() {
  const char* point = nl_langinfo(RADIXCHAR);
  return point != nullptr && std::strcmp(point, ".") == 0 && std::fegetround() == FE_TONEAREST;
}

size_t fixed_text(float value, int decimals, char (&buf)[kDecimalTextSize]) {
  if (decimals < 1 || decimals > kMaxDecimals) return printf_text(value, decimals, buf);
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const uint32_t biased = (bits >> kMantissaBits) & kExponentAll;
  const uint64_t fraction = bits & ((1u << kMantissaBits) - 1);
  if (biased == kExponentAll) return printf_text(value, decimals, buf);
  // Subnormals have the exponent of the smallest normal and no implicit bit.
  const uint64_t mantissa = biased == 0 ? fraction : fraction | (1u << kMantissaBits);
  const int exponent = (biased == 0 ? 1 : static_cast<int>(biased)) - kExponentBias;
  if (exponent > kMaxShift) return printf_text(value, decimals, buf);

  const uint64_t scale = kPow10[decimals];
  uint64_t integer = 0;
  uint64_t decimal = 0;  // the decimals as one integer, rounded as printf rounds
  if (exponent >= 0) {
    integer = mantissa << exponent;
  } else if (-exponent < 64) {
    const int shift = -exponent;
    const uint64_t mask = (uint64_t{1} << shift) - 1;
    integer = mantissa >> shift;
    // Below 2^24 * 10^9 < 2^54: exact in 64 bits.
    const uint64_t scaled = (mantissa & mask) * scale;
    decimal = scaled >> shift;
    const uint64_t rest = scaled & mask;
    const uint64_t half = uint64_t{1} << (shift - 1);
    // Round half to even on the last digit printed, as printf does when rounding to nearest.
    if (rest > half || (rest == half && (decimal & 1) != 0)) ++decimal;
    if (decimal == scale) {
      ++integer;
      decimal = 0;
    }
  }
  // else: below 2^-40, far under half of the last decimal's unit: every digit is 0.

  char tmp[kDecimalTextSize];
  char* end = tmp + sizeof tmp;
  char* start = end - decimals;
  {
    uint64_t d = decimal;
    for (char* p = end; p != start;) {
      *--p = static_cast<char>('0' + d % 10);
      d /= 10;
    }
  }
  *--start = '.';
  start = digits_before(integer, start);
  if (negative) *--start = '-';  // printf keeps the sign of -0 and of values rounded to 0
  const size_t length = static_cast<size_t>(end - start);
  std::memcpy(buf, start, length);
  buf[length] = '\0';
  return length;
}

size_t int_text(int32_t value, char (&buf)[kDecimalTextSize]) {
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char tmp[kDecimalTextSize];
  char* end = tmp + sizeof tmp;
  char* start = digits_before(magnitude, end);
  if (value < 0) *--start = '-';
  const size_t length = static_cast<size_t>(end - start);
  std::memcpy(buf, start, length);
  buf[length] = '\0';
  return length;
}

}  // namespace fsulink::messages
