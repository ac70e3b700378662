#pragma once
// Waiting for an event that another thread or process brings about: the condition is
// polled until it holds or the bound passes. The bound is generous (a loaded machine under
// a sanitizer may take seconds where a quiet one takes milliseconds); a wait that succeeds
// returns as soon as the condition holds, so the bound costs nothing when all is well.
#include <chrono>
#include <thread>

namespace fsulink::testing {

inline constexpr std::chrono::seconds kEventWait{30};

// True once cond() holds, false when it still does not after limit.
template <typename Condition>
bool wait_until(Condition cond, std::chrono::milliseconds limit = kEventWait) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > give_up) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace fsulink::testing
