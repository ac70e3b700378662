#pragma once
// Reading members of a parsed downlink message. A key whose value is JSON null counts
// as missing; an integer is a JSON number without fraction or exponent.
#include <json-c/json.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace fsulink::messages {

inline bool is_object(json_object* v) { return json_object_is_type(v, json_type_object); }
inline bool is_array(json_object* v) { return json_object_is_type(v, json_type_array); }
inline bool is_string(json_object* v) { return json_object_is_type(v, json_type_string); }

// The member's value; null when obj is no object, the key is absent or holds null.
inline json_object* member(json_object* obj, const char* key) {
  json_object* value = nullptr;
  if (!is_object(obj)) return nullptr;
  json_object_object_get_ex(obj, key, &value);
  return value;
}

// A string's whole content, zero bytes included.
inline std::string_view string_content(json_object* s) {
  return {json_object_get_string(s), static_cast<size_t>(json_object_get_string_len(s))};
}

inline std::optional<std::string_view> string_member(json_object* obj, const char* key) {
  json_object* v = member(obj, key);
  if (!is_string(v)) return std::nullopt;
  return string_content(v);
}

inline std::optional<int64_t> int_member(json_object* obj, const char* key) {
  json_object* v = member(obj, key);
  if (!json_object_is_type(v, json_type_int)) return std::nullopt;
  return json_object_get_int64(v);
}

// The text the host receives for a value: a string's content, for any other value the
// JSON library's text of it.
inline const char* value_text(json_object* v) { return json_object_get_string(v); }

}  // namespace fsulink::messages
