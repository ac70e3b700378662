#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

#include <thread>

namespace fsulink::platform {

namespace {

class SystemClock final : public Clock {
 public:
  WallTime now() override {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return {tv.tv_sec, tv.tv_usec};
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
  int64_t monotonic_ms() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
};

}  // namespace

// Never destroyed: plug-in threads sleep on it until the host process has gone.
Clock& system_clock() {
  static auto* clock = new SystemClock;
  return *clock;
}

WallTime ManualClock::now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void ManualClock::sleep_for(std::chrono::milliseconds duration) { advance(duration); }

void ManualClock::advance(std::chrono::milliseconds duration) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t usec = now_.usec + duration.count() * 1000;
  now_.sec += usec / 1000000;
  now_.usec = usec % 1000000;
}

void ManualClock::set(WallTime t) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = t;
}

}  // namespace fsulink::platform
