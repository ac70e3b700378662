#pragma once
// How a ctiot uplink goes out once it is built.
#include <json-c/json.h>

#include <string_view>

#include "messages/publish_target.h"

namespace fsulink::messages::ctiot {

// msg in the default text form; the text lives in msg.
std::string_view message_text(json_object* msg);

// Shows text on standard output as "String_out=%s\r\n".
void show(std::string_view text);

// Hands text to the publish function on topic; returns the publish result.
int send(std::string_view text, const char* topic, const PublishTarget& to);

// All three: serialise, show, send.
int show_and_send(json_object* msg, const char* topic, const PublishTarget& to);

}  // namespace fsulink::messages::ctiot
