#pragma once
// Downlink payloads come from outside: they are parsed within their length (they may
// hold zero bytes and carry no terminator) and their nesting depth is bounded.
#include "messages/json_ptr.h"

namespace fsulink::messages {

// The JSON library's own default: any text its plain parse takes is JSON here too.
inline constexpr int kMaxPayloadDepth = JSON_TOKENER_DEFAULT_DEPTH;

// Null when the payload is not JSON. Bytes after a complete value are ignored, as the
// JSON library's plain parse ignores them.
JsonPtr parse_payload(const char* payload, int length);

}  // namespace fsulink::messages
