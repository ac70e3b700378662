#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <thread>

// A 32-bit time_t ends on 2038-01-19; the build asks for 64 bits on every target.
static_assert(sizeof(time_t) == 8, "build with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64");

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

std::tm local_time(int64_t sec) {
  const time_t t = static_cast<time_t>(sec);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

std::string local_time_text(int64_t sec) {
  const std::tm local = local_time(sec);
  char text[80];  // room for any int fields, as the compiler counts them
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace fsulink::platform
