#pragma once
// How long a caller outside the session thread waits for a session mutex before it gives
// up. The session holds the mutex for one upload or one downlink at a time; a wait this
// long means the mutex will not come. The session mutex of the global record is
// recursive, so a call from inside the set-point callback (on the session thread, under
// that mutex) goes ahead at once; a record of the host's own with a plain mutex held by
// the caller times out.
#include <chrono>

namespace fsulink::records {

inline constexpr std::chrono::milliseconds kSessionWait{10000};

}  // namespace fsulink::records
