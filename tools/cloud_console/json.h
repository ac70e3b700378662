#pragma once
// json-c objects held by their owner, and what the console reads out of them.
#include <json-c/json.h>

#include <memory>
#include <string_view>

namespace cloud_console {

struct JsonPut {
  void operator()(json_object* o) const { json_object_put(o); }
};
using Json = std::unique_ptr<json_object, JsonPut>;

// One line, spaced, slashes as they are: how the console shows a value.
constexpr int kFlat = JSON_C_TO_STRING_SPACED | JSON_C_TO_STRING_NOSLASHESCAPE;

// The whole of text as JSON; null when it is not.
Json parse_json(std::string_view text);

// The string member key of o; null when o is null or has no such string.
const char* member_text(json_object* o, const char* key);

// text, or "?" when it is null.
const char* or_unknown(const char* text);

}  // namespace cloud_console
