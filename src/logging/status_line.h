#pragma once
#include <string>

namespace fsulink::logging {

inline constexpr size_t kStatusBuffer = 1024;

// A copy of the current web status text (at most 1022 characters).
std::string status_text();

}  // namespace fsulink::logging
