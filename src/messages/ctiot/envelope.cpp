/*
 * Adds leading keys to the caller's json-c tree, then sends its text out. json-c keeps insertion
 * order, so the order of the add calls is the key order in the message.
 */
#include "messages/ctiot/envelope.h"

#include <cstdio>

#include "messages/json_ptr.h"
#include "messages/message_id_store.h"
#include "platform/clock.h"

namespace fsulink::messages::ctiot {

namespace {
constexpr char kDeviceId[] = "deviceId";
constexpr char kIsSubDevice[] = "isSubDevice";
constexpr char kSubDeviceId[] = "subDeviceId";
constexpr char kMessageId[] = "messageId";
constexpr char kTimestamp[] = "timestamp";
constexpr char kStdoutFormat[] = "String_out=%s\r\n";
}  // namespace

void add_device(json_object* msg, std::string_view device_id, std::string_view sub_device_id) {
  json_add_string(msg, kDeviceId, device_id);
  const bool sub = !sub_device_id.empty();
  json_add(msg, kIsSubDevice, json_new_int(sub ? 1 : 0));
  if (sub) json_add_string(msg, kSubDeviceId, sub_device_id);
}

void add_message_id(json_object* msg) { json_add_string(msg, kMessageId, message_id()); }

void add_timestamp(json_object* msg, int64_t seconds) {
  // 1700000000 s becomes 1700000000000, which no longer fits 32 bits, hence the 64-bit integer.
  json_add(msg, kTimestamp, json_new_int64(seconds * 1000));
}

int64_t now_seconds() { return platform::system_clock().now_sec(); }

void publish(json_object* msg, const char* topic, const PublishTarget& to) {
  std::string_view text = json_text(msg);
  // "%s" relies on the zero byte json-c puts after its text; a view alone does not promise one.
  std::printf(kStdoutFormat, text.data());
  to.send(topic, text.data(), static_cast<int>(text.size()));
}

}  // namespace fsulink::messages::ctiot
