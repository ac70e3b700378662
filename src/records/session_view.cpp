#include "records/session_view.h"

#include "fsulink.h"

namespace fsulink::records {

// The request word is written by any thread that serves a set point; the due time and the
// period only by the session thread and the launcher before the session starts.
void request_early_upload() { __atomic_store_n(&mqtt_options.pub_now_flag, 1, __ATOMIC_SEQ_CST); }

bool take_early_upload_request() {
  int32_t expected = 1;
  return __atomic_compare_exchange_n(&mqtt_options.pub_now_flag, &expected, 0, false,
                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

uint32_t early_upload_due_sec() { return mqtt_options.pub_now_due_sec; }

void set_early_upload_due_sec(uint32_t due_sec) { mqtt_options.pub_now_due_sec = due_sec; }

int upload_period_sec() { return mqtt_options.upload_cyc_time_sec; }

}  // namespace fsulink::records

extern "C" FSULINK_API void SC_SET_FG(void) { fsulink::records::request_early_upload(); }
