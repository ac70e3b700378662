#pragma once
#include <optional>
#include <string>

#include "site_host/host.h"

namespace site_host {

// The status text with its counters (the start-up and reconnect countdowns, the seconds
// since the last upload) blanked: what is left changes only when the state does.
std::string status_shape(std::string text);

// Shows the status text when it changed other than in its counters, so a quiet minute
// shows it once, not once a second. last_shape is the shape shown last.
void show_status(Host& host, std::optional<std::string>& last_shape);

}  // namespace site_host
