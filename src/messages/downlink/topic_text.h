#pragma once
// Texts taken from a downlink message that end up inside an MQTT topic (command UUIDs,
// message IDs, device IDs). The broker refuses a topic with wildcards, a zero byte or
// bytes that are not UTF-8, and the client library answers such a publish with an
// error that tears the session down; so these texts are checked before use.
#include <string_view>

#include "platform/utf8.h"

namespace fsulink::messages {

// No '+', no '#', no zero byte, valid UTF-8.
inline bool fits_topic(std::string_view text) {
  return text.find_first_of(std::string_view("+#\0", 3)) == std::string_view::npos &&
         platform::valid_utf8(text);
}

}  // namespace fsulink::messages
