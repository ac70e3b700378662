#pragma once
// How many bytes a piece of the snapshot takes inside the wrapper's "content" string:
// the snapshot is serialised in json-c's default text form, and that text is escaped a
// second time as a JSON string. The upload uses these lengths to choose where to split
// a snapshot into frames before serialising anything; every frame is still measured
// after serialisation, so a length that is off only costs an extra split, never a
// wrong length field.
#include <array>
#include <cstddef>
#include <string_view>

namespace fsulink::messages::content_length {

// One byte of a string value, escaped once by the snapshot and once by the wrapper.
constexpr size_t of_char(unsigned char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return 4;  // \" -> \\\"
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t':
      return 3;  // \n -> \\n
    default:
      return c < 0x20 ? 7 : 1;  // \u001f -> \\u001f
  }
}

namespace detail {
constexpr std::array<unsigned char, 256> make_char_lengths() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = static_cast<unsigned char>(of_char(static_cast<unsigned char>(c)));
  return t;
}
inline constexpr std::array<unsigned char, 256> kCharLengths = make_char_lengths();
}  // namespace detail

// A string value with its two quotes (each \" in the content).
constexpr size_t of_string(std::string_view s) {
  size_t n = 4;
  for (char c : s) n += detail::kCharLengths[static_cast<unsigned char>(c)];
  return n;
}

// One member of an object: ` "key": value`.
constexpr size_t of_member(std::string_view key, size_t value) {
  return 1 + of_string(key) + 2 + value;
}

// An object from the sum of its members' lengths: `{ m1, m2 }`, `{ }` when empty.
constexpr size_t of_object(size_t members_sum, size_t count) {
  return count == 0 ? 3 : 1 + members_sum + (count - 1) + 2;
}

// An array from the sum of its elements' lengths: `[ e1, e2 ]`, `[ ]` when empty.
constexpr size_t of_array(size_t elements_sum, size_t count) {
  return count == 0 ? 3 : 3 + elements_sum + 2 * count - 1;
}

}  // namespace fsulink::messages::content_length
