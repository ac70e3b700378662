// The gate between the library's callbacks and a client's teardown.
#include "mqtt/callback_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/wait_until.h"

using fsulink::mqtt::CallbackGate;
using fsulink::mqtt::GatePass;
using fsulink::testing::wait_until;

namespace {

TEST(CallbackGateTest, CloseWaitsForTheCallbackInsideAndTurnsLaterOnesAway) {
  CallbackGate gate;
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::atomic<bool> closed{false};
  std::thread callback([&] {
    GatePass pass(gate);
    ASSERT_TRUE(pass);
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Still inside: the teardown has not gone ahead.
    EXPECT_FALSE(closed.load());
  });
  while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread teardown([&] {
    gate.close();
    closed = true;
  });
  // Once the teardown has begun, it gets time to go ahead wrongly before the check.
  EXPECT_TRUE(wait_until([&] { return gate.closing(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(closed.load());
  EXPECT_FALSE(GatePass(gate));  // a callback that comes now touches nothing
  release = true;
  callback.join();
  teardown.join();
  EXPECT_TRUE(closed.load());
}

TEST(CallbackGateTest, CloseOfAnIdleGateReturnsAtOnce) {
  CallbackGate gate;
  { GatePass pass(gate); }
  const auto start = std::chrono::steady_clock::now();
  gate.close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
