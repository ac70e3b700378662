#pragma once
// Waiting for one descriptor to become ready, for at most a given time, whatever its
// number (poll has no limit of 1024 as select has).
#include <chrono>

namespace fsulink::network {

// True when fd shows one of events (or an error or hang-up) before wait has passed.
// Interruptions by signals do not lengthen the wait. A wait of zero or less looks once.
bool wait_for(int fd, short events, std::chrono::milliseconds wait);

}  // namespace fsulink::network
