/*
 * Polls one descriptor against a fixed steady-clock deadline, recomputing the remaining time after
 * each interrupting signal.
 */
#include "network/wait_for.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace fsulink::network {

bool wait_for(int fd, short events, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::max(wait, std::chrono::milliseconds(0));
  for (;;) {
    // Rounded up: with 0.4 ms left, poll gets 1 rather than 0 and does not give up early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace fsulink::network
