#include "records/health_counters.h"

#include <atomic>

namespace fsulink::records {

namespace {

// 64-bit atomics: bytes published pass 4 GiB within months on a busy unit. On 32-bit ARM
// they are ldrexd/strexd loops, lock-free, so any thread may count without waiting.
std::array<std::atomic<int64_t>, kHealthItems>& items() {
  static auto* values = new std::array<std::atomic<int64_t>, kHealthItems>{};
  return *values;
}

std::atomic<int64_t>& item(Health which) { return items()[static_cast<size_t>(which)]; }

}  // namespace

void count(Health which, int64_t by) { item(which).fetch_add(by, std::memory_order_relaxed); }

void set_gauge(Health which, int64_t value) { item(which).store(value, std::memory_order_relaxed); }

HealthValues health_values() {
  HealthValues out{};
  for (size_t i = 0; i < kHealthItems; ++i) out[i] = items()[i].load(std::memory_order_relaxed);
  return out;
}

void reset_health() {
  for (auto& value : items()) value.store(0, std::memory_order_relaxed);
}

}  // namespace fsulink::records
