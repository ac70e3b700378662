#pragma once
// The host sends every value as text; these read it the way the registry stores it.
#include <cstdint>
#include <optional>

namespace fsulink::registry {

// The leading decimal integer (leading blanks and a sign allowed, reading stops at the
// first other character); 0 when the text has none. A number beyond the 32-bit range
// gives the nearest end of the range, so a large counter reads as the largest value
// rather than wrapping to an unrelated one.
int32_t parse_int_value(const char* text);

// The leading decimal floating-point number, read in double precision and rounded to
// single precision; 0 when the text has none. nullopt when the text holds a number
// that is not a finite float: "nan", "inf", hexadecimal forms, or a magnitude beyond
// the float range. Such a value must never reach a message.
std::optional<float> parse_float_value(const char* text);

}  // namespace fsulink::registry
