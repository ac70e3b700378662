/*
 * Keeps a wall time under a mutex that moves only when told to; sleeping advances it and returns
 * at once.
 */
#include "support/manual_clock.h"

namespace fsulink::testing {

platform::WallTime ManualClock::now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void ManualClock::sleep_for(std::chrono::milliseconds duration) { advance(duration); }

void ManualClock::advance(std::chrono::milliseconds duration) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Carries into seconds: 900000 usec plus 250 ms is 1150000, so sec gains 1 and usec becomes
  // 150000.
  int64_t usec = now_.usec + duration.count() * 1000;
  now_.sec += usec / 1000000;
  now_.usec = usec % 1000000;
}

void ManualClock::set(platform::WallTime t) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = t;
}

}  // namespace fsulink::testing
