/*
 * Wraps json-c parsing and string lookup so that failures come back as null instead of needing
 * separate error handling.
 */
#include "cloud_console/json.h"

namespace cloud_console {

Json parse_json(std::string_view text) {
  std::unique_ptr<json_tokener, decltype(&json_tokener_free)> tok(json_tokener_new(),
                                                                  json_tokener_free);
  if (!tok) return nullptr;
  json_object* o = json_tokener_parse_ex(tok.get(), text.data(), static_cast<int>(text.size()));
  // Text that ends in the middle of a value leaves the tokener waiting for more, which is not
  // success, so it is refused too.
  if (json_tokener_get_error(tok.get()) != json_tokener_success) {
    json_object_put(o);
    return nullptr;
  }
  return Json(o);
}

const char* member_text(json_object* o, const char* key) {
  json_object* m = nullptr;
  if (o == nullptr || !json_object_object_get_ex(o, key, &m) ||
      !json_object_is_type(m, json_type_string)) {
    return nullptr;
  }
  // The text belongs to o and is valid only while o lives and the member is unchanged.
  return json_object_get_string(m);
}

const char* or_unknown(const char* text) { return text != nullptr ? text : "?"; }

}  // namespace cloud_console
