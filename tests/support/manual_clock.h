#pragma once
// A clock that stands still until advanced; sleeping advances it at once. Tests step the
// plug-in's threads with it instead of waiting real seconds.
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace fsulink::testing {

class ManualClock : public platform::Clock {
 public:
  explicit ManualClock(int64_t start_sec = 1700000000) : now_{start_sec, 0} {}
  platform::WallTime now() override;
  void sleep_for(std::chrono::milliseconds duration) override;
  void advance(std::chrono::milliseconds duration);
  void set(platform::WallTime t);

 private:
  std::mutex mutex_;
  platform::WallTime now_;
};

}  // namespace fsulink::testing
