#pragma once
// Every fixed path of the plug-in ("/etc/...", "/tmp/...") is built here. When the
// environment variable FSULINK_ROOT is set, each path is placed under that root, so
// tests and the demo run in a temporary tree; unset, the real paths are used unchanged.
#include <string>
#include <string_view>

namespace fsulink::platform {

// The path as the system should open it: FSULINK_ROOT prefixed when set.
std::string system_path(std::string_view real_path);

}  // namespace fsulink::platform
