#include "mqtt/reconnect_backoff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using fsulink::mqtt::RandomSource;
using fsulink::mqtt::ReconnectBackoff;

namespace {

constexpr int64_t kThrottle = 10;
constexpr int64_t kT0 = 1700000000;

RandomSource constant(uint32_t value) {
  return [value] { return value; };
}

// The waits after each of a run of failed attempts, each made as soon as it is due.
std::vector<int64_t> failure_waits(ReconnectBackoff& b, int64_t from, int count) {
  std::vector<int64_t> waits;
  int64_t now = from;
  for (int i = 0; i < count; ++i) {
    b.attempt_failed(now);
    const int64_t wait = b.wait_sec(now);
    waits.push_back(wait);
    EXPECT_FALSE(b.due(now + wait - 1)) << i;
    EXPECT_TRUE(b.due(now + wait)) << i;
    now += wait;
  }
  return waits;
}

}  // namespace

TEST(ReconnectBackoff, FirstAttemptIsAtOnceBeforeAnyConnection) {
  ReconnectBackoff b(kThrottle, constant(12345));
  EXPECT_TRUE(b.due(kT0));
  EXPECT_EQ(b.wait_sec(kT0), 0);
}

// The window doubles from the throttle and stops at five minutes; the wait is never
// shorter than the throttle. A source at its largest value shows each window's top.
TEST(ReconnectBackoff, WindowDoublesFromTheThrottleUpToFiveMinutes) {
  ReconnectBackoff top(kThrottle, constant(UINT32_MAX));
  EXPECT_EQ(failure_waits(top, kT0, 7), (std::vector<int64_t>{20, 40, 80, 160, 300, 300, 300}));
  ReconnectBackoff bottom(kThrottle, constant(0));
  EXPECT_EQ(failure_waits(bottom, kT0, 4), (std::vector<int64_t>{10, 10, 10, 10}));
}

TEST(ReconnectBackoff, ASeededRunGivesTheSameWaitsEveryTimeAndSpreadsThem) {
  ReconnectBackoff a(kThrottle, fsulink::mqtt::seeded_random(7));
  ReconnectBackoff b(kThrottle, fsulink::mqtt::seeded_random(7));
  ReconnectBackoff c(kThrottle, fsulink::mqtt::seeded_random(8));
  const std::vector<int64_t> first = failure_waits(a, kT0, 12);
  EXPECT_EQ(first, failure_waits(b, kT0, 12));
  EXPECT_NE(first, failure_waits(c, kT0, 12));
  for (int64_t w : first) {
    EXPECT_GE(w, kThrottle);
    EXPECT_LE(w, 300);
  }
}

// After a connection that held a minute the first attempt comes within 10 s and the
// window starts again; one that dropped sooner counts as another failure.
TEST(ReconnectBackoff, AConnectionThatHeldAMinuteResetsTheWindow) {
  for (uint32_t r : {0u, 5u, UINT32_MAX}) {
    SCOPED_TRACE(r);
    ReconnectBackoff b(kThrottle, constant(r));
    failure_waits(b, kT0, 6);  // the window stands at its cap
    b.connected(kT0 + 1000);
    b.lost(kT0 + 1060);
    const int64_t first = b.wait_sec(kT0 + 1060);
    const auto share_of_11 = static_cast<int64_t>((uint64_t{r} * 11) >> 32);
    EXPECT_EQ(first, share_of_11);
    EXPECT_LE(first, 10);
    // The window is back at twice the throttle: [10, 20].
    EXPECT_EQ(failure_waits(b, kT0 + 1060 + first, 1)[0], 10 + share_of_11);
  }
  ReconnectBackoff flapping(kThrottle, constant(UINT32_MAX));
  failure_waits(flapping, kT0, 2);  // windows 20, 40
  flapping.connected(kT0 + 100);
  flapping.lost(kT0 + 159);
  EXPECT_EQ(flapping.wait_sec(kT0 + 159), 80);
}

TEST(ReconnectBackoff, AClockSetBackAllowsAnAttemptAtOnce) {
  ReconnectBackoff b(kThrottle, constant(UINT32_MAX));
  b.attempt_failed(kT0);
  EXPECT_FALSE(b.due(kT0 + 5));
  EXPECT_TRUE(b.due(kT0 - 3600));
}
