// Replies to the platform's property read and write requests.
#include "messages/ctiot/property_reply.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fsulink.h"
#include "messages/ctiot/envelope.h"
#include "messages/json_ptr.h"
#include "messages/message_id_store.h"
#include "messages/value_text.h"
#include "platform/boundary.h"
#include "registry/registry.h"

namespace fsulink::messages {

namespace {

constexpr char kPubTag[] = "mq pub info";
constexpr char kReadReply[] = "DEV_property_read_async_sync_reply";
constexpr char kWriteReply[] = "DEV_property_write_async_sync_reply";
constexpr char kSuccess[] = "success";
constexpr char kErrCode[] = "errCode";
constexpr char kProperties[] = "properties";
constexpr char kId[] = "id";
constexpr char kValue[] = "value";

// A string_view must not be built from a null pointer, so a null C argument becomes an empty view
// here, which the functions below read as "no ID given".
std::string_view text_or_empty(const char* s) { return s != nullptr ? s : std::string_view(); }

// The length is bounded by the field, so an ID that fills Devid without a terminator is still read
// correctly. The view points into the record and owns nothing.
std::string_view device_id_of(const DevListNode* dev) {
  return {dev->Devid, strnlen(dev->Devid, sizeof dev->Devid)};
}

// The value text by the signal's type; every type but int and string is held as a float.
std::string_view value_text_locked(const SignalListNode* sig) {
  // The type decides which union member is valid to read. The string case returns a view into
  // registry storage, so the result has to be used while the lock is held.
  switch (sig->type) {
    case SIG_TYPE_INT:
      return int_value_text(sig->value.iv);
    case SIG_TYPE_STRING:
      return registry::text_value_locked(sig);
    default:
      return float_value_text(sig->value.v);
  }
}

// Builds the head shared by read and write replies. The message ID is not passed in but comes from
// the stored one, so this has to run before clear_message_id.
JsonPtr open_reply(std::string_view device_id, std::string_view sub_device_id) {
  JsonPtr msg = json_new_object();
  ctiot::add_device(msg.get(), device_id, sub_device_id);
  ctiot::add_message_id(msg.get());
  ctiot::add_timestamp(msg.get(), ctiot::now_seconds());
  return msg;
}

void send_reply(json_object* msg, const char* topic, const PublishTarget& to, const char* builder) {
  ctiot::publish(msg, topic, to);
  SULOG_WRITE(kPubTag, __LINE__, "%s", builder);
}

// Checks without clearing, so served_replies can pass over a device with nothing to report instead
// of sending an empty list. A bit of 0 matches no signal, so mode 0 yields no reply.
bool carries_bit_locked(const DevListNode* dev, uint32_t bit) {
  for (const SignalListNode* sig = dev->signal_list; sig != nullptr; sig = sig->next) {
    if (registry::flags_locked(sig) & bit) return true;
  }
  return false;
}

// The served reply for one device: its signals that carry the mode's bit, which each
// lose that bit as they are reported.
JsonPtr served_reply_locked(std::string_view device_id, DevListNode* dev, bool main_device,
                            uint32_t bit) {
  // The main device is named by device_id alone; for another device its own ID from the record is
  // added as the sub-device ID.
  JsonPtr msg = open_reply(device_id, main_device ? std::string_view() : device_id_of(dev));
  json_add(msg.get(), kSuccess, json_new_int(1));
  JsonPtr list = json_new_array();
  for (SignalListNode* sig = dev->signal_list; sig != nullptr; sig = sig->next) {
    if (!(registry::flags_locked(sig) & bit)) continue;
    // Only the served mode's bit goes. A signal with flags 3 served for mode 1 keeps 2, so a
    // pending asynchronous read still finds it.
    registry::clear_flags_locked(sig, bit);
    JsonPtr entry = json_new_object();
    json_add_string(entry.get(), kId, {sig->sID, strnlen(sig->sID, sizeof sig->sID)});
    json_add_string(entry.get(), kValue, value_text_locked(sig));
    json_append(list.get(), std::move(entry));
  }
  json_add(msg.get(), kProperties, std::move(list));
  return msg;
}

// Replies are built under the registry lock and sent after it is released, so that the
// intake never waits on the network.
std::vector<JsonPtr> served_replies(std::string_view device_id, std::string_view sub_device_id,
                                    uint32_t bit) {
  // With device "A" and sub-device "B" the search is for "B"; with an empty sub-device ID it is
  // for "A".
  const std::string_view wanted = sub_device_id.empty() ? device_id : sub_device_id;
  std::vector<JsonPtr> replies;
  registry::Lock lock;
  int index = 0;
  // The index advances in the loop header, so skipped devices count too and index 0 means the head
  // of the list, not the first match. The loop does not stop at a match: two records with the same
  // ID each get a reply.
  for (DevListNode* dev = registry::head_locked(); dev != nullptr; dev = dev->next, ++index) {
    if (device_id_of(dev) != wanted || !carries_bit_locked(dev, bit)) continue;
    replies.push_back(served_reply_locked(device_id, dev, index == 0, bit));
  }
  return replies;
}

}  // namespace

// The error path looks at no signals and leaves their flags alone, so mode matters only when
// err_code is 0. The stored ID is cleared after the loop, not inside it, because served_replies
// may build several messages for one request.
void send_property_read_reply(int err_code, int mode, std::string_view device_id,
                              std::string_view sub_device_id, const char* topic,
                              const PublishTarget& to) {
  if (err_code != 0) {
    JsonPtr msg = open_reply(device_id, sub_device_id);
    json_add(msg.get(), kSuccess, json_new_int(0));
    json_add(msg.get(), kErrCode, json_new_int(err_code));
    json_add(msg.get(), kProperties, json_new_array());
    send_reply(msg.get(), topic, to, kReadReply);
  } else {
    // The vector is complete and the lock released before the first pass of the loop, so each send
    // runs without the registry lock.
    for (JsonPtr& msg : served_replies(device_id, sub_device_id, static_cast<uint32_t>(mode))) {
      send_reply(msg.get(), topic, to, kReadReply);
    }
  }
  // Also when nothing was sent: a later reply must never carry this request's ID.
  clear_message_id();
}

// An err_code of 0 gives success 1 and no errCode member; an err_code of 5 gives success 0 and
// errCode 5. Unlike the read reply it has no properties list and sends exactly one message.
void send_property_write_reply(int err_code, std::string_view device_id,
                               std::string_view sub_device_id, const char* topic,
                               const PublishTarget& to) {
  JsonPtr msg = open_reply(device_id, sub_device_id);
  json_add(msg.get(), kSuccess, json_new_int(err_code == 0 ? 1 : 0));
  if (err_code != 0) json_add(msg.get(), kErrCode, json_new_int(err_code));
  send_reply(msg.get(), topic, to, kWriteReply);
  clear_message_id();
}

namespace {

// Only gathers the C arguments under their field names. The session and socket remain the caller's
// and must outlive the send.
PublishTarget target(MQTT_OPTIONS* session, int* mqtt_socket, int qos, su_mqtt_publish_fn publish) {
  PublishTarget t;
  t.session = session;
  t.state = mqtt_socket;
  t.qos = qos;
  t.publish = publish;
  return t;
}

}  // namespace

}  // namespace fsulink::messages

extern "C" FSULINK_API int DEV_property_read_async_sync_reply(
    int err_code, int mode, const char* device_id, const char* sub_device_id, MQTT_OPTIONS* session,
    int* mqtt_socket, int qos, const char* topic, su_mqtt_publish_fn publish) {
  using namespace fsulink::messages;
  // The result is 0 on the normal path whatever became of the message, so a caller cannot read
  // success or failure of the publish from it.
  return fsulink::platform::guarded("DEV_property_read_async_sync_reply", 0, [&] {
    send_property_read_reply(err_code, mode, text_or_empty(device_id), text_or_empty(sub_device_id),
                             topic, target(session, mqtt_socket, qos, publish));
    return 0;
  });
}

extern "C" FSULINK_API int DEV_property_write_async_sync_reply(
    int err_code, int /*mode*/, const char* device_id, const char* sub_device_id,
    MQTT_OPTIONS* session, int* mqtt_socket, int qos, const char* topic,
    su_mqtt_publish_fn publish) {
  using namespace fsulink::messages;
  // The mode parameter is left unnamed because a write reply selects no signals by flag; the other
  // arguments are passed on as for the read reply.
  return fsulink::platform::guarded("DEV_property_write_async_sync_reply", 0, [&] {
    send_property_write_reply(err_code, text_or_empty(device_id), text_or_empty(sub_device_id),
                              topic, target(session, mqtt_socket, qos, publish));
    return 0;
  });
}
