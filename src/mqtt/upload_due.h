#pragma once
#include <cstdint>

namespace fsulink::mqtt {

// An upload falls due when none was made, when the clock stands before the last one, or
// when more than the period has passed since it: for the live uploads and the kept ones.
constexpr bool upload_due(uint32_t last_sec, uint32_t now_sec, uint32_t period_sec) {
  return last_sec == 0 || last_sec > now_sec || last_sec + period_sec < now_sec;
}

}  // namespace fsulink::mqtt
