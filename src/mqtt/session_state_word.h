#pragma once
// The connection state word mqtt_socket is written by the MQTT library's thread and the
// publish function without the session mutex: every access goes through these.
#include <cstdint>

namespace fsulink::mqtt {

inline int load_state(const int32_t* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }
inline void store_state(int32_t* word, int value) {
  __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
}
// Replaces expected by desired only if the word still holds expected.
inline bool replace_state(int32_t* word, int expected, int desired) {
  return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}

}  // namespace fsulink::mqtt
