#pragma once
// Lets something happen at most once per interval, from any thread, without a lock.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace fsulink::platform {

// Moved on to let every limit allow again at once. A host process never moves it; a test
// binary does before each case, as a freshly loaded library would complain afresh.
inline std::atomic<uint32_t> g_rate_limit_epoch{0};

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateLimit(std::chrono::seconds interval) : interval_(interval) {}

  // True for the first call and then for the first call after each interval has passed.
  bool allow(Clock::time_point now = Clock::now()) {
    const uint32_t epoch = g_rate_limit_epoch.load(std::memory_order_relaxed);
    if (epoch_.exchange(epoch, std::memory_order_relaxed) != epoch) {
      next_.store(kNever, std::memory_order_relaxed);
    }
    const int64_t at = ticks(now);
    int64_t next = next_.load(std::memory_order_relaxed);
    if (next != kNever && at < next) return false;
    return next_.compare_exchange_strong(next, at + ticks(interval_), std::memory_order_relaxed);
  }

 private:
  static constexpr int64_t kNever = INT64_MIN;
  template <typename D>
  static int64_t ticks(D d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  }
  static int64_t ticks(Clock::time_point t) { return ticks(t.time_since_epoch()); }

  std::chrono::seconds interval_;
  std::atomic<int64_t> next_{kNever};
  std::atomic<uint32_t> epoch_{0};
};

// The one interval for complaints about files that a writer retries every second.
inline constexpr std::chrono::seconds kComplaintInterval{60};

}  // namespace fsulink::platform
