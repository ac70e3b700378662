#pragma once
// The gate every callback of the MQTT library passes on its way into the plug-in. The
// library frees a delivered message when its client is disconnected or destroyed, also
// while that message's callback is still running on the library's thread; so a client is
// torn down only after close() has seen the gate empty. The library's thread never waits
// here: a callback that finds the gate closing is turned away at once.
#include <atomic>

namespace fsulink::mqtt {

class CallbackGate {
 public:
  // True when the callback may go on; it must then call leave() once it is done.
  bool enter() noexcept {
    inside_.fetch_add(1, std::memory_order_seq_cst);
    if (!closing_.load(std::memory_order_seq_cst)) return true;
    inside_.fetch_sub(1, std::memory_order_seq_cst);
    return false;
  }
  void leave() noexcept { inside_.fetch_sub(1, std::memory_order_seq_cst); }

  // Turns every later callback away and returns once none is inside. Polls rather than
  // being woken by the leaving callback: on one CPU that wake-up could run the teardown
  // before the library's thread has taken its own lock again after the callback.
  void close() noexcept;
  bool closing() const noexcept { return closing_.load(std::memory_order_seq_cst); }

 private:
  std::atomic<int> inside_{0};
  std::atomic<bool> closing_{false};
};

// One callback's pass through the gate.
class GatePass {
 public:
  explicit GatePass(CallbackGate& gate) noexcept : gate_(gate), admitted_(gate.enter()) {}
  ~GatePass() {
    if (admitted_) gate_.leave();
  }
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;
  explicit operator bool() const noexcept { return admitted_; }

 private:
  CallbackGate& gate_;
  bool admitted_;
};

}  // namespace fsulink::mqtt
