#pragma once
// The wall-clock second as the plug-in reads it (gettimeofday). time() may read a coarse
// clock that lags it by a tick, so a test that brackets the plug-in's time with time()
// can see the plug-in a second ahead at a second's turn.
#include <cstdint>

#include "platform/clock.h"

namespace fsulink::testing {

inline int64_t wall_now() { return platform::system_clock().now_sec(); }

}  // namespace fsulink::testing
