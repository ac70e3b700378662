#pragma once
// Wall time and sleeping behind one seam, so that the plug-in's threads can be stepped
// under test with a manual clock (tests/support/manual_clock.h) instead of waiting real
// seconds.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace fsulink::platform {

struct WallTime {
  int64_t sec = 0;
  int64_t usec = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  // Milliseconds on a clock that never steps back or jumps when the wall time is set
  // (units often boot in 1970 and learn the date later). By default the wall time.
  virtual int64_t monotonic_ms() {
    const WallTime t = now();
    return t.sec * 1000 + t.usec / 1000;
  }
  int64_t now_sec() { return now().sec; }
};

// The real clock: gettimeofday, CLOCK_MONOTONIC and nanosleep.
Clock& system_clock();

// The local calendar time of a wall-clock second. time_t has 64 bits in every build of
// the plug-in, 32-bit targets included, so seconds past 2038-01-19 convert as they are.
std::tm local_time(int64_t sec);
// "YYYY-MM-DD HH:MM:SS" of a wall-clock second in local time.
std::string local_time_text(int64_t sec);

}  // namespace fsulink::platform
