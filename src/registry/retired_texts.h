#pragma once
// Text values that the intake replaced, kept for a grace period before they are freed.
// The host may walk SU_ALL_Devlist itself, without the registry lock, and read a text
// value while the intake replaces it; a walk of the list takes milliseconds, and none
// outlasts the grace period. The memory held is bounded: past the budget the oldest
// texts go before their time, which only a churn of texts far beyond any site's makes
// happen (4 MiB in 10 s). Every member expects the registry lock to be held.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/clock.h"

namespace fsulink::registry {

inline constexpr std::chrono::milliseconds kTextGrace{10000};
inline constexpr size_t kRetiredBudget = 4u << 20;

class RetiredTexts {
 public:
  explicit RetiredTexts(platform::Clock& clock, std::chrono::milliseconds grace = kTextGrace,
                        size_t budget = kRetiredBudget);
  ~RetiredTexts();
  RetiredTexts(const RetiredTexts&) = delete;
  RetiredTexts& operator=(const RetiredTexts&) = delete;

  // Takes a text (malloc'd; null is ignored) and frees those whose time has come.
  void retire(char* text) noexcept;
  size_t count() const { return texts_.size(); }
  // What the texts held cost, their bookkeeping included.
  size_t bytes() const { return bytes_; }

 private:
  struct Retired {
    char* text;
    size_t cost;
    int64_t at_ms;
  };
  void free_oldest();

  platform::Clock& clock_;
  std::chrono::milliseconds grace_;
  size_t budget_;
  size_t bytes_ = 0;
  std::deque<Retired> texts_;
};

}  // namespace fsulink::registry
