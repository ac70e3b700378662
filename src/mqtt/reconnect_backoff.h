#pragma once
// A gentle reconnect: when a broker restarts, the units of a region must not all come
// back in the same second. After the loss of a connection that held, the first attempt
// waits a random 0 to 10 s; each attempt that fails (or a connection that held less than
// a minute) doubles the window, never sooner than the connect throttle, up to 5 minutes:
// the wait is uniform over [throttle, min(5 min, throttle * 2^failures)]. A connection
// that held a minute starts again from the first window.
//
// The random source is passed in, so a seeded run gives the same attempt times.
#include <cstdint>
#include <functional>

namespace fsulink::mqtt {

// Uniform over the whole uint32_t range.
using RandomSource = std::function<uint32_t()>;

inline constexpr int64_t kFirstRetryMaxSec = 10;
inline constexpr int64_t kBackoffCapSec = 300;
inline constexpr int64_t kStableConnectionSec = 60;

// A seeded generator for the session; seeded from the system's entropy in production.
RandomSource seeded_random(uint64_t seed);
RandomSource system_random();

class ReconnectBackoff {
 public:
  ReconnectBackoff(int64_t throttle_sec, RandomSource random);

  // Whether an attempt may be made at now. Before any attempt, or with the clock set
  // back before the last one, it may.
  bool due(int64_t now) const;
  // Seconds until the next attempt may be made (0 when due).
  int64_t wait_sec(int64_t now) const;

  void attempt_failed(int64_t now);
  void connected(int64_t now);
  void lost(int64_t now);

 private:
  int64_t jittered(int64_t low, int64_t high);
  int64_t window_sec() const;

  const int64_t throttle_sec_;
  RandomSource random_;
  int failures_ = 0;
  int64_t last_event_sec_ = 0;
  int64_t next_attempt_sec_ = 0;  // 0: at once
  int64_t connected_sec_ = 0;
};

}  // namespace fsulink::mqtt
