#pragma once
#include <string>
#include <string_view>

#include "cloud_console/json.h"

namespace cloud_console {

// Shows a command acknowledgment that came on "$crsp/<uuid>": its one frame and its JSON
// decoded. The acknowledgment, for its results to be matched to the command; null when
// the payload is not one frame of JSON.
Json show_ack(const std::string& uuid, std::string_view payload);

}  // namespace cloud_console
