#pragma once
// The leading keys shared by every ctiot message, and how a ctiot message goes out.
#include <json-c/json.h>

#include <cstdint>
#include <string_view>

#include "messages/publish_target.h"

namespace fsulink::messages::ctiot {

// "deviceId", then "isSubDevice" 1 and "subDeviceId" when sub_device_id is not empty,
// else "isSubDevice" 0.
void add_device(json_object* msg, std::string_view device_id, std::string_view sub_device_id);

// "messageId" with the content of the message-ID store.
void add_message_id(json_object* msg);

// "timestamp": milliseconds since the epoch of a whole second, as a JSON integer. Built as
// a number rather than unquoted in the text afterwards, so that no ID that happens to
// read "timestamp" can move the quotes.
void add_timestamp(json_object* msg, int64_t seconds);

// Seconds of the current time of day.
int64_t now_seconds();

// Serialises msg in the default text form, shows it on standard output as
// "String_out=%s\r\n" and publishes it on topic. The text lives in msg until it goes.
void publish(json_object* msg, const char* topic, const PublishTarget& to);

}  // namespace fsulink::messages::ctiot
