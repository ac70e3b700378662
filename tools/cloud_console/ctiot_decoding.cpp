/*
 * Names a ctiot message by the members it carries, prints it with its JSON, and hands the parsed
 * tree back. is_property_reply serves both the summary and callers that must pick out replies.
 */
#include "cloud_console/ctiot_decoding.h"

#include "cloud_console/console_output.h"
#include "cloud_console/json_layout.h"

namespace cloud_console {

namespace {

// A missing member, or one that is not an array, counts as 0.
size_t length_of(json_object* o, const char* key) {
  json_object* a = nullptr;
  return json_object_object_get_ex(o, key, &a) && json_object_is_type(a, json_type_array)
             ? json_object_array_length(a)
             : 0;
}

// What a ctiot message is, told by its members.
std::string ctiot_summary(json_object* msg) {
  const char* device = member_text(msg, "deviceId");
  const char* sub = member_text(msg, "subDeviceId");
  // With device "A" and sub-device "B" this gives "A / B"; without a sub-device, just "A".
  std::string who = std::string(device ? device : "?") + (sub ? std::string(" / ") + sub : "");
  json_object* full = nullptr;
  // The order of the tests decides the name: a message with both "isFull" and "events" is called a
  // property upload.
  if (json_object_object_get_ex(msg, "isFull", &full)) {
    bool is_full = json_object_get_int(full) == 1;
    return std::string("ctiot property ") + (is_full ? "full" : "change") + " upload for " + who +
           ": " + std::to_string(length_of(msg, "properties")) + " properties, " +
           std::to_string(length_of(msg, "subDeviceList")) + " sub-device(s) with news";
  }
  if (json_object_object_get_ex(msg, "events", nullptr)) {
    return "ctiot event upload for " + who + ": " + std::to_string(length_of(msg, "events")) +
           " event(s)";
  }
  if (const char* type = member_text(msg, "msgType")) {
    return std::string("ctiot reply ") + type + " for " + who;
  }
  // Reached only without "msgType"; a reply carrying both is named by its type, yet
  // is_property_reply still holds for it.
  if (is_property_reply(msg)) {
    return "ctiot property reply for " + who;
  }
  return "ctiot message for " + who;
}

}  // namespace

Json show_ctiot(const std::string& topic, std::string_view payload) {
  Json msg = parse_json(payload);
  if (!msg) {
    say("%s: %zu bytes, not JSON", topic.c_str(), payload.size());
    return nullptr;
  }
  say("%s on %s, decoded:", ctiot_summary(msg.get()).c_str(), topic.c_str());
  say_block(readable(msg.get()));
  return msg;
}

bool is_property_reply(json_object* msg) {
  // Only the member's presence counts, so a reply that reports failure is a reply too.
  return json_object_object_get_ex(msg, "success", nullptr) != 0;
}

}  // namespace cloud_console
