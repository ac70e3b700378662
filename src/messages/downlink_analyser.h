#pragma once
// Every message the broker delivers goes through the downlink analyser: classified by
// its topic, parsed within its length, and served by its class.
#include "fsulink.h"

namespace fsulink::messages {

inline constexpr int kNullTopic = -1;
inline constexpr int kUnknownTopic = -2;
inline constexpr int kNotJson = -3;

// The analyser behind MQ_SUB_INFO_ANAYLES, with the publish function as a parameter.
int analyse_downlink(MQTT_OPTIONS* session, const char* topic, const char* payload, int length,
                     su_mqtt_publish_fn publish);

}  // namespace fsulink::messages
