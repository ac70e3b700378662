#pragma once
// What a downlink message is before it is served: its class, decided by the first of
// these texts that its topic contains, or, last, by the command prefix that begins it
// (the numbers are the classes' own), and its payload as JSON.
//
// Downlink payloads come from outside: they are parsed within their length (they may
// hold zero bytes and carry no terminator) and their nesting depth is bounded.
#include <optional>
#include <string_view>

#include "messages/json_ptr.h"

namespace fsulink::messages {

enum class TopicClass {
  property_read = 10001,
  property_write = 10002,
  function_invoke = 10003,
  ota_push = 10004,
  config_push = 10005,
  file_upload = 10006,
  ntp_response = 10007,
  set_point = 10008,
};

inline constexpr std::string_view kCommandTopicPrefix = "$creq/";

std::optional<TopicClass> classify_topic(std::string_view topic);

// The text after kCommandTopicPrefix; empty when the topic does not begin with it.
std::string_view command_uuid(std::string_view topic);

// The JSON library's own default: any text its plain parse takes is JSON here too.
inline constexpr int kMaxPayloadDepth = JSON_TOKENER_DEFAULT_DEPTH;

// Null when the payload is not JSON. Bytes after a complete value are ignored, as the
// JSON library's plain parse ignores them.
JsonPtr parse_payload(const char* payload, int length);

}  // namespace fsulink::messages
