#pragma once
// The one-slot store that carries a property request's message ID from the downlink
// analyser to the reply builder (callback thread only).
#include <string>

namespace fsulink::messages {

inline constexpr size_t kMessageIdMax = 99;

// 0 stored; -1 null; -2 the store already holds an ID (kept); -3 longer than 99.
int write_message_id(const char* id);
std::string message_id();
void clear_message_id();

}  // namespace fsulink::messages
