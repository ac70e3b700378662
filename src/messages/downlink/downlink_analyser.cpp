#include "messages/downlink/downlink_analyser.h"

#include <string_view>

#include "messages/downlink/downlink_message.h"
#include "messages/downlink/log_text.h"
#include "messages/downlink/property_request.h"
#include "messages/downlink/set_point_command.h"
#include "messages/publish_target.h"
#include "platform/boundary.h"
#include "records/health_counters.h"

namespace fsulink::messages {

namespace {

constexpr char kTag[] = "Recv Sub mq info";

void serve(TopicClass cls, std::string_view topic, json_object* payload, const PublishTarget& to,
           DownlinkMode mode) {
  const bool run = mode == DownlinkMode::serve;
  switch (cls) {
    case TopicClass::property_read:
      serve_property_read(payload, to, run);
      break;
    case TopicClass::property_write:
      serve_property_write(payload, to, run);
      break;
    case TopicClass::set_point:
      records::count(records::Health::commands_received);
      serve_set_point(command_uuid(topic), payload, to, run);
      break;
    default:
      break;  // known, and not served by this unit
  }
}

}  // namespace

DownlinkOutcome analyse_downlink(std::string_view topic, const char* payload, int length,
                                 const PublishTarget& to, DownlinkMode mode) {
  std::optional<TopicClass> cls = classify_topic(topic);
  if (!cls) {
    SULOG_WRITE(kTag, __LINE__, "err topic :%s", shown(topic).c_str());
    return DownlinkOutcome::unknown_topic;
  }
  SULOG_WRITE(kTag, __LINE__, "topic :%s", shown(topic).c_str());
  JsonPtr json = parse_payload(payload, length);
  if (!json) {
    SULOG_WRITE(kTag, __LINE__, "topic :%s,is not a json ", shown(topic).c_str());
    return DownlinkOutcome::not_json;
  }
  serve(*cls, topic, json.get(), to, mode);
  return DownlinkOutcome::served;
}

int analyse_downlink(MQTT_OPTIONS* session, std::string_view topic, const char* payload, int length,
                     su_mqtt_publish_fn publish) {
  return static_cast<int>(
      analyse_downlink(topic, payload, length, target_of(session, publish), DownlinkMode::serve));
}

int analyse_downlink(MQTT_OPTIONS* session, const char* topic, const char* payload, int length,
                     su_mqtt_publish_fn publish) {
  if (topic == nullptr) return static_cast<int>(DownlinkOutcome::null_topic);
  return analyse_downlink(session, std::string_view(topic), payload, length, publish);
}

}  // namespace fsulink::messages
