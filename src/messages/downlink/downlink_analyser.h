#pragma once
// Every message the broker delivers goes through the downlink analyser: classified by
// its topic, parsed within its length, and served by its class.
#include <string_view>

#include "fsulink.h"
#include "messages/publish_target.h"

namespace fsulink::messages {

// What became of a downlink message. The exported analyser returns these numbers.
enum class DownlinkOutcome : int { served = 0, null_topic = -1, unknown_topic = -2, not_json = -3 };

// The analyser behind MQ_SUB_INFO_ANAYLES, with the publish function as a parameter.
int analyse_downlink(MQTT_OPTIONS* session, const char* topic, const char* payload, int length,
                     su_mqtt_publish_fn publish);

// The same for a topic of known length, as the client library delivers it (its topic
// length, or the text up to its terminator when it reports 0): a zero byte inside the
// topic is then part of it, and a command UUID holding one is refused.
int analyse_downlink(MQTT_OPTIONS* session, std::string_view topic, const char* payload, int length,
                     su_mqtt_publish_fn publish);

// How a queued message is served: run as it asks, or, when it had to wait beyond the
// downlink queue's room, answered as refused without running anything (a set point with
// every result 0, a property request with its error reply).
enum class DownlinkMode { serve, refuse };

// The same with the target given whole, as the session serves its queue.
DownlinkOutcome analyse_downlink(std::string_view topic, const char* payload, int length,
                                 const PublishTarget& to, DownlinkMode mode);

}  // namespace fsulink::messages
