#pragma once
// Set-point commands ("SET_POINT" on "$creq/<uuid>"): every item goes to the site
// equipment through the host's callback, and the command is acknowledged on
// "$crsp/<uuid>" with one result per item.
#include <json-c/json.h>

#include <string_view>

#include "messages/publish_target.h"

namespace fsulink::messages {

// The acknowledgment topic is a 100-byte text: "$crsp/" leaves room for 93 characters.
inline constexpr size_t kMaxCommandUuid = 93;

// run false answers the command as refused: no item goes to the host, every result 0.
void serve_set_point(std::string_view uuid, json_object* command, const PublishTarget& to,
                     bool run = true);

}  // namespace fsulink::messages
