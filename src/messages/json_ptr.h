#pragma once
// json-c objects under RAII: a JsonPtr owns one reference and puts it when it goes.
#include <json-c/json.h>

#include <memory>
#include <string_view>

namespace fsulink::messages {

struct JsonPut {
  void operator()(json_object* o) const { json_object_put(o); }
};
using JsonPtr = std::unique_ptr<json_object, JsonPut>;

inline JsonPtr json_new_object() { return JsonPtr(json_object_new_object()); }
inline JsonPtr json_new_array() { return JsonPtr(json_object_new_array()); }

// Adds a string member, copied from a text that need not be terminated.
inline void json_add_string(json_object* obj, const char* key, std::string_view text) {
  json_object_object_add(obj, key,
                         json_object_new_string_len(text.data(), static_cast<int>(text.size())));
}

// Hands ownership of child to the container (object member or array element).
inline void json_add(json_object* obj, const char* key, JsonPtr child) {
  json_object_object_add(obj, key, child.release());
}
inline void json_append(json_object* array, JsonPtr child) {
  json_object_array_add(array, child.release());
}

// The default text form, as the platform expects it.
inline std::string_view json_text(json_object* obj) {
  size_t len = 0;
  const char* s = json_object_to_json_string_length(obj, JSON_C_TO_STRING_SPACED, &len);
  return {s, len};
}

}  // namespace fsulink::messages
