#include "records/early_upload.h"

#include "fsulink.h"

namespace fsulink::records {

// The request lands in the global record, where the session thread looks for it,
// although the analyser works on the session thread's copy.
void request_early_upload() { __atomic_store_n(&mqtt_options.pub_now_flag, 1, __ATOMIC_SEQ_CST); }

}  // namespace fsulink::records

extern "C" FSULINK_API void SC_SET_FG(void) { fsulink::records::request_early_upload(); }
