#pragma once
// How texts of a downlink message appear in the run log: whole (zero bytes included)
// and with their control characters escaped, so that the cloud cannot forge log lines.
#include <json-c/json.h>

#include <string>
#include <string_view>

#include "logging/log_escape.h"

namespace fsulink::messages {

inline std::string shown(std::string_view text) { return logging::log_escaped(text); }

// The JSON library's text of a value; empty when it cannot make one.
inline std::string shown_json(json_object* value) {
  size_t len = 0;
  const char* text = json_object_to_json_string_length(value, JSON_C_TO_STRING_SPACED, &len);
  return text == nullptr ? std::string() : logging::log_escaped({text, len});
}

}  // namespace fsulink::messages
