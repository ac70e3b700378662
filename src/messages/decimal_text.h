#pragma once
// Decimal texts of signal values with exactly the bytes of printf's "%ld" and "%.<n>f",
// made without printf's general machinery, which costs more than the rest of the
// upload's work per signal.
//
// printf's fixed-point text depends on the locale's decimal point and the rounding
// mode; fixed_text is exact only for a "." decimal point and rounding to nearest, which
// plain_decimal_texts() tells. Callers check it once and use printf otherwise.
#include <cstddef>
#include <cstdint>

namespace fsulink::messages {

// Room for any text below, with its terminator: "-", 39 integer digits, ".", 9 decimals.
inline constexpr size_t kDecimalTextSize = 64;

// True while fixed_text gives printf's bytes on this thread.
bool plain_decimal_texts();

// The text of printf("%.*f", decimals, value) for decimals 1 to 9, terminated; returns
// its length. Falls back to snprintf itself for values it does not spell out (NaN,
// infinities, magnitudes of 2^64 and more).
size_t fixed_text(float value, int decimals, char (&buf)[kDecimalTextSize]);

// The text of printf("%ld", (long)value), terminated; returns its length.
size_t int_text(int32_t value, char (&buf)[kDecimalTextSize]);

// The shortest decimal text that reads back as the same float (230.72 for the float
// nearest 230.72, not the 230.72000122070312 of its double), in any locale, as a JSON
// number: ".0" is added where the text would read as an integer, so 50 gives 50.0.
// value must be finite. Terminated; returns its length.
size_t shortest_float_text(float value, char (&buf)[kDecimalTextSize]);

}  // namespace fsulink::messages
