#pragma once
// json-c objects under RAII: a JsonPtr owns one reference and puts it when it goes.
// json-c reports a failed allocation with a null object; these helpers turn it into
// std::bad_alloc, which the exported functions catch at their edge, so no null object
// is ever handed on to json-c.
#include <json-c/json.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

namespace fsulink::messages {

struct JsonPut {
  void operator()(json_object* o) const { json_object_put(o); }
};
using JsonPtr = std::unique_ptr<json_object, JsonPut>;

inline JsonPtr json_checked(json_object* o) {
  if (o == nullptr) throw std::bad_alloc();
  return JsonPtr(o);
}

inline JsonPtr json_new_object() { return json_checked(json_object_new_object()); }
inline JsonPtr json_new_array() { return json_checked(json_object_new_array()); }
inline JsonPtr json_new_string(std::string_view text) {
  return json_checked(json_object_new_string_len(text.data(), static_cast<int>(text.size())));
}
inline JsonPtr json_new_int(int32_t n) { return json_checked(json_object_new_int(n)); }
inline JsonPtr json_new_int64(int64_t n) { return json_checked(json_object_new_int64(n)); }
// Another reference to an object that is already owned elsewhere.
inline JsonPtr json_share(json_object* o) { return JsonPtr(json_object_get(o)); }

// Hands ownership of child to the container (object member or array element).
inline void json_add(json_object* obj, const char* key, JsonPtr child) {
  if (json_object_object_add(obj, key, child.get()) != 0) throw std::bad_alloc();
  static_cast<void>(child.release());  // the container owns it now
}
// For a key text that outlives the object (a literal) and is not yet a member: json-c
// then neither copies the key nor searches for it.
inline void json_add_new(json_object* obj, const char* key, JsonPtr child) {
  if (json_object_object_add_ex(obj, key, child.get(),
                                JSON_C_OBJECT_ADD_KEY_IS_NEW | JSON_C_OBJECT_KEY_IS_CONSTANT) !=
      0) {
    throw std::bad_alloc();
  }
  static_cast<void>(child.release());  // the container owns it now
}
inline void json_append(json_object* array, JsonPtr child) {
  if (json_object_array_add(array, child.get()) != 0) throw std::bad_alloc();
  static_cast<void>(child.release());  // the container owns it now
}

// Adds a string member, copied from a text that need not be terminated.
inline void json_add_string(json_object* obj, const char* key, std::string_view text) {
  json_add(obj, key, json_new_string(text));
}

// The default text form, as the platform expects it.
inline std::string_view json_text(json_object* obj) {
  size_t len = 0;
  const char* s = json_object_to_json_string_length(obj, JSON_C_TO_STRING_SPACED, &len);
  if (s == nullptr) throw std::bad_alloc();
  return {s, len};
}

}  // namespace fsulink::messages
