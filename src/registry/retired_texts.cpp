#include "registry/retired_texts.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace fsulink::registry {

namespace {

// The heap's own header and the queue's entry, so that the budget bounds what is held.
constexpr size_t kOverhead = 16 + sizeof(char*) + sizeof(size_t) + sizeof(int64_t);

}  // namespace

RetiredTexts::RetiredTexts(platform::Clock& clock, std::chrono::milliseconds grace, size_t budget)
    : clock_(clock), grace_(grace), budget_(budget) {}

RetiredTexts::~RetiredTexts() {
  while (!texts_.empty()) free_oldest();
}

void RetiredTexts::free_oldest() {
  std::free(texts_.front().text);
  bytes_ -= texts_.front().cost;
  texts_.pop_front();
}

void RetiredTexts::retire(char* text) noexcept {
  const int64_t now = clock_.monotonic_ms();
  while (!texts_.empty() && now - texts_.front().at_ms >= grace_.count()) free_oldest();
  if (text == nullptr) return;
  const size_t cost = std::strlen(text) + 1 + kOverhead;
  try {
    texts_.push_back({text, cost, now});
  } catch (const std::bad_alloc&) {
    std::free(text);  // out of memory: no room to keep it, so it goes at once
    return;
  }
  bytes_ += cost;
  while (bytes_ > budget_ && texts_.size() > 1) free_oldest();
}

}  // namespace fsulink::registry
