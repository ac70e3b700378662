#pragma once
// The unit's ctiot uplinks: plain JSON messages on "ctiot/upload/..." topics.
#include <string>
#include <string_view>

#include "cloud_console/json.h"

namespace cloud_console {

// Shows a ctiot message that came on topic: what it is, told by its members, and its JSON
// decoded. The message; null when the payload is not JSON.
Json show_ctiot(const std::string& topic, std::string_view payload);

// True when msg replies to a property request (it carries "success").
bool is_property_reply(json_object* msg);

}  // namespace cloud_console
