#include "platform/timed_lock.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace fsulink::platform {

namespace {

constexpr std::chrono::microseconds kFirstPause{200};
constexpr std::chrono::microseconds kLongestPause{10000};

}  // namespace

// Tries and pauses until a deadline on the monotonic clock. The C library's timed lock
// waits for a wall-clock deadline, which moves when the unit sets its clock at boot or
// from the network; pthread_mutex_clocklock would not, but the thread sanitizer of the
// toolchain (GCC 12) does not see it and reports every unlock after it. The pauses stay
// short next to the session's hold of its mutex for one upload or one downlink.
int lock_within(pthread_mutex_t* mutex, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::microseconds pause = kFirstPause;
  for (;;) {
    const int rc = pthread_mutex_trylock(mutex);
    if (rc != EBUSY) return rc;
    if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
}

}  // namespace fsulink::platform
