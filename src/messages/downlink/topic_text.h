#pragma once
// Texts taken from a downlink message that end up inside an MQTT topic (command UUIDs,
// message IDs, device IDs). The broker refuses a topic with wildcards, a zero byte or
// bytes that are not UTF-8, and the client library answers such a publish with an
// error that tears the session down; so these texts are checked before use.
#include <string_view>

namespace fsulink::messages {

bool valid_utf8(std::string_view text);

// No '+', no '#', no zero byte, valid UTF-8.
bool fits_topic(std::string_view text);

}  // namespace fsulink::messages
