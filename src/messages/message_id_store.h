#pragma once
// The one-slot store that carries a property request's message ID from the downlink
// analyser to the reply builder (the session thread that serves downlinks).
#include <string>

namespace fsulink::messages {

inline constexpr size_t kMessageIdMax = 99;

// 0 stored; -1 null; -2 the store already holds an ID (kept unchanged); -3 longer than
// 99 characters (refused: a cut ID would answer a request that was never made).
int Write_MQ_request_MSGID(const char* id);
// The held ID, or "" when the store is empty.
std::string Return_MessageId();
void Clear_MessageId();

// The short names the message modules call them by.
inline int write_message_id(const char* id) { return Write_MQ_request_MSGID(id); }
inline std::string message_id() { return Return_MessageId(); }
inline void clear_message_id() { Clear_MessageId(); }

}  // namespace fsulink::messages
