#include "messages/downlink/downlink_message.h"

#include <memory>

namespace fsulink::messages {

namespace {

struct ClassText {
  std::string_view text;
  TopicClass cls;
};

// Found anywhere in the topic; the order decides, and a command topic comes last: a
// topic holding both "$creq/" and "/property/read" is a read.
constexpr ClassText kClasses[] = {
    {"/property/read", TopicClass::property_read},
    {"/property/write", TopicClass::property_write},
    {"/function/invoke", TopicClass::function_invoke},
    {"/ota/push", TopicClass::ota_push},
    {"/config/push", TopicClass::config_push},
    {"/file/upload", TopicClass::file_upload},
    {"/ntp/response", TopicClass::ntp_response},
};

// The command UUID is the rest of the topic after the prefix and names the topic of the
// acknowledgment: a prefix further in would hand its leading bytes on as part of the UUID.
bool is_command_topic(std::string_view topic) {
  return topic.substr(0, kCommandTopicPrefix.size()) == kCommandTopicPrefix;
}

struct TokenerFree {
  void operator()(json_tokener* t) const { json_tokener_free(t); }
};

}  // namespace

std::optional<TopicClass> classify_topic(std::string_view topic) {
  for (const ClassText& c : kClasses) {
    if (topic.find(c.text) != std::string_view::npos) return c.cls;
  }
  if (is_command_topic(topic)) return TopicClass::set_point;
  return std::nullopt;
}

std::string_view command_uuid(std::string_view topic) {
  return is_command_topic(topic) ? topic.substr(kCommandTopicPrefix.size()) : std::string_view();
}

JsonPtr parse_payload(const char* payload, int length) {
  if (payload == nullptr || length < 0) return nullptr;
  std::unique_ptr<json_tokener, TokenerFree> tok(json_tokener_new_ex(kMaxPayloadDepth));
  if (!tok) return nullptr;
  JsonPtr value(json_tokener_parse_ex(tok.get(), payload, length));
  if (!value && json_tokener_get_error(tok.get()) == json_tokener_continue) {
    // The end of the payload ends the text: a bare number or literal is complete there.
    static const char kEnd[] = "";
    value.reset(json_tokener_parse_ex(tok.get(), kEnd, 1));
  }
  return value;
}

}  // namespace fsulink::messages
