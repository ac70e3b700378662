#include "mqtt/reconnect_backoff.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <utility>

namespace fsulink::mqtt {

namespace {

// 2^failures saturates long before the cap matters: 10 s * 2^5 already passes 5 min.
constexpr int kMaxDoublings = 16;

}  // namespace

RandomSource seeded_random(uint64_t seed) {
  auto generator = std::make_shared<std::mt19937>(static_cast<std::mt19937::result_type>(seed));
  return [generator] { return static_cast<uint32_t>((*generator)()); };
}

RandomSource system_random() {
  uint64_t seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  seed ^= static_cast<uint64_t>(::getpid()) << 32;
  try {
    std::random_device device;
    seed ^= (static_cast<uint64_t>(device()) << 32) | device();
  } catch (...) {
    // No entropy source: the time and the process ID still differ from unit to unit.
  }
  return seeded_random(seed);
}

ReconnectBackoff::ReconnectBackoff(int64_t throttle_sec, RandomSource random)
    : throttle_sec_(throttle_sec), random_(std::move(random)) {}

bool ReconnectBackoff::due(int64_t now) const {
  return next_attempt_sec_ == 0 || now < last_event_sec_ || now >= next_attempt_sec_;
}

int64_t ReconnectBackoff::wait_sec(int64_t now) const {
  return due(now) ? 0 : next_attempt_sec_ - now;
}

void ReconnectBackoff::attempt_failed(int64_t now) {
  failures_ = std::min(failures_ + 1, kMaxDoublings);
  last_event_sec_ = now;
  next_attempt_sec_ = now + jittered(throttle_sec_, window_sec());
}

void ReconnectBackoff::connected(int64_t now) {
  connected_sec_ = now;
  last_event_sec_ = now;
}

void ReconnectBackoff::lost(int64_t now) {
  last_event_sec_ = now;
  const bool held = now - connected_sec_ >= kStableConnectionSec || now < connected_sec_;
  if (held) {
    failures_ = 0;
    next_attempt_sec_ = now + jittered(0, kFirstRetryMaxSec);
  } else {
    // A connection that drops at once counts as a failed attempt: a flapping broker is
    // met with the growing window, not with a fresh start every time.
    attempt_failed(now);
  }
  // A wait of 0 must still read as "set": next_attempt_sec_ 0 means no wait at all.
  if (next_attempt_sec_ == 0) next_attempt_sec_ = now;
}

int64_t ReconnectBackoff::window_sec() const {
  return std::min(kBackoffCapSec, throttle_sec_ << failures_);
}

int64_t ReconnectBackoff::jittered(int64_t low, int64_t high) {
  if (high <= low || !random_) return low;
  // Scaled rather than taken modulo: the whole range of the source maps evenly onto the
  // window, its largest value onto the window's top.
  const auto span = static_cast<uint64_t>(high - low) + 1;
  return low + static_cast<int64_t>((static_cast<uint64_t>(random_()) * span) >> 32);
}

}  // namespace fsulink::mqtt
