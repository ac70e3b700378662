#pragma once
#include <cstddef>

#include "platform/clock.h"

namespace fsulink::logging {

// The MyLog time stamp for t in local time, "%Y%m%d %H%M%S.mmm " (milliseconds with
// leading zeros, then a blank), written into buf; returns its length.
size_t format_time_stamp(char* buf, size_t size, platform::WallTime t);

}  // namespace fsulink::logging
