#include "registry/value_parse.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>

namespace fsulink::registry {

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal point is '.' whatever locale the host has set.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// strtod reads these (in any letter case) as infinity or NaN.
bool names_non_number(const char* p) {
  for (const char* word : {"inf", "nan"}) {
    if (lower(p[0]) == word[0] && lower(p[1]) == word[1] && lower(p[2]) == word[2]) return true;
  }
  return false;
}

// Where the digits of text begin: past leading blanks and one sign.
const char* after_sign(const char* text) {
  const char* p = text;
  while (is_blank(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  return p;
}

// strtod in the C locale; in the host's when that cannot be had.
double c_strtod(const char* text) {
  const locale_t loc = c_locale();
  return loc != static_cast<locale_t>(nullptr) ? strtod_l(text, nullptr, loc)
                                               : std::strtod(text, nullptr);
}

// Doubles at or beyond this magnitude round to infinity as a float.
constexpr double kFloatOverflow = 0x1.ffffffp127;

}  // namespace

int32_t parse_int_value(const char* text) {
  const char* p = text;
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Beyond this the result is clamped anyway; stopping there keeps the sum in range.
  constexpr int64_t kCap = int64_t{1} << 32;
  int64_t magnitude = 0;
  for (; is_digit(*p) && magnitude < kCap; ++p) magnitude = magnitude * 10 + (*p - '0');
  int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

std::optional<float> parse_float_value(const char* text) {
  const char* p = after_sign(text);
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return std::nullopt;
  const bool has_number = is_digit(p[0]) || (p[0] == '.' && is_digit(p[1]));
  if (!has_number) return names_non_number(p) ? std::nullopt : std::optional<float>(0.0f);
  const double d = c_strtod(text);
  if (!std::isfinite(d) || std::fabs(d) >= kFloatOverflow) return std::nullopt;
  return static_cast<float>(d);
}

}  // namespace fsulink::registry
