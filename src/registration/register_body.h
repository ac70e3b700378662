#pragma once
// The body of the registration request: {"deviceId": "<ID>"}, with the ID escaped as a
// JSON string so that no ID can change the body's structure.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fsulink::registration {

// The body's buffer: 100 bytes, terminator included.
inline constexpr size_t kBodyCapacity = 100;

// The ID as the content of a JSON string: quote, backslash and control characters
// escaped, everything else as it is. nullopt when the ID is not valid UTF-8 (a byte that
// starts a broken sequence could swallow the escape before a quote in a lax parser).
std::optional<std::string> json_string_content(std::string_view id);

// The body, or nullopt when the ID is not valid UTF-8 or the escaped body would not fit
// kBodyCapacity (it is never cut into broken JSON).
std::optional<std::string> register_body(std::string_view device_id);

}  // namespace fsulink::registration
