#pragma once
// The exported session record as the host's view of the session: the launcher writes the
// upload period there, and a set-point command (or the host, through SC_SET_FG) the
// early-upload request; the session reads both there and keeps the request's due time
// beside them. Every other field the session keeps in the record it owns.
#include <cstdint>

namespace fsulink::records {

// A set-point command asks for an upload soon after it.
void request_early_upload();
// True once for each request made since the last call.
bool take_early_upload_request();
// When the request taken is due (seconds); 0 for none.
uint32_t early_upload_due_sec();
void set_early_upload_due_sec(uint32_t due_sec);
// The period of the full upload, seconds.
int upload_period_sec();

}  // namespace fsulink::records
