#pragma once
// What a downlink message keeps when it found no room in the session's queue: its payload
// cut down to the keys that its refusal answer needs (for a set point the IDs of its items
// and none of their values), so that every message taken from the broker can be answered
// within a small bound of memory.
#include <optional>
#include <string>
#include <string_view>

namespace fsulink::messages {

// The compact payload, as JSON text; nullopt when the message gets no answer (a class that
// this unit does not serve, or a payload that is not JSON). Thread-safe: it reads nothing
// but its arguments, so the library's thread may call it.
std::optional<std::string> refusal_payload(std::string_view topic, const char* payload, int length);

}  // namespace fsulink::messages
