#pragma once
#include <string_view>

namespace cloud_console {

// Shows a "$dp" upload frame by frame, each with the snapshot its "content" carries;
// false when the payload is not a sequence of data-point frames.
bool show_upload(std::string_view payload);

}  // namespace cloud_console
