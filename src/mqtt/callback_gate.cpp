#include "mqtt/callback_gate.h"

#include <chrono>
#include <thread>

namespace fsulink::mqtt {

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(1);
// After the last callback left, the library's thread still has a few steps of its own
// for that message (it takes its lock again and unlinks the message); a short pause lets
// it finish them before the teardown takes that lock.
constexpr auto kSettle = std::chrono::milliseconds(2);

}  // namespace

void CallbackGate::close() noexcept {
  closing_.store(true, std::memory_order_seq_cst);
  while (inside_.load(std::memory_order_seq_cst) != 0) std::this_thread::sleep_for(kPollStep);
  // Also when nobody was inside: a callback may have left just before the gate closed.
  std::this_thread::sleep_for(kSettle);
}

}  // namespace fsulink::mqtt
