#pragma once
// The class of a downlink message, decided by the first of these texts that its topic
// contains; the numbers are the classes' own.
#include <optional>
#include <string_view>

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

}  // namespace fsulink::messages
