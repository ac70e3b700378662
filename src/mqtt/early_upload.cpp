#include "fsulink.h"

// The request lands in the global record, where the session thread looks for it,
// although the analyser works on the session thread's copy.
extern "C" FSULINK_API void SC_SET_FG(void) {
  __atomic_store_n(&mqtt_options.pub_now_flag, 1, __ATOMIC_SEQ_CST);
}
