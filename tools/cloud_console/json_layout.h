#pragma once
#include <json-c/json.h>

#include <string>

namespace cloud_console {

// o indented like a pretty printer, except that an object or array holding only plain
// values stays on one line: a signal reads as { "id": "...", "Value": "..." }.
std::string readable(json_object* o);

}  // namespace cloud_console
