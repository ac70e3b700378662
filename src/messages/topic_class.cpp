/*
 * Sorts a topic into a class by searching it for fixed texts in table order, with the first hit
 * deciding.
 */
#include "messages/topic_class.h"

namespace fsulink::messages {

namespace {

struct ClassText {
  std::string_view text;
  TopicClass cls;
};

// The order decides: a topic holding both "$creq/" and "/property/read" is a read.
constexpr ClassText kClasses[] = {
    {"/property/read", TopicClass::property_read},
    {"/property/write", TopicClass::property_write},
    {"/function/invoke", TopicClass::function_invoke},
    {"/ota/push", TopicClass::ota_push},
    {"/config/push", TopicClass::config_push},
    {"/file/upload", TopicClass::file_upload},
    {"/ntp/response", TopicClass::ntp_response},
    {kCommandTopicPrefix, TopicClass::set_point},
};

}  // namespace

std::optional<TopicClass> classify_topic(std::string_view topic) {
  // The text may stand anywhere in the topic, not just at its start: "a/$creq/b" is a set_point
  // too. A topic with none of the texts, such as an empty one, has no class.
  for (const ClassText& c : kClasses) {
    if (topic.find(c.text) != std::string_view::npos) return c.cls;
  }
  return std::nullopt;
}

}  // namespace fsulink::messages
