#include "messages/downlink/property_request.h"

#include <cstring>
#include <string_view>

#include "fsulink.h"
#include "messages/ctiot/property_reply.h"
#include "messages/downlink/json_members.h"
#include "messages/downlink/log_text.h"
#include "messages/downlink/topic_text.h"
#include "messages/message_id_store.h"
#include "records/health_counters.h"
#include "records/text_field.h"
#include "registry/registry.h"

namespace fsulink::messages {

using records::field_text;

namespace {

constexpr char kReadTag[] = "SUB_TOPIC_property_read";
constexpr char kWriteTag[] = "SUB_TOPIC_property_write";
constexpr char kDeviceId[] = "deviceId";
constexpr char kIsSubDevice[] = "isSubDevice";
constexpr char kSubDeviceId[] = "subDeviceId";
constexpr char kRequestType[] = "requestType";
constexpr char kMessageId[] = "messageId";
constexpr char kTopicHead[] = "ctiot/upload/";
constexpr char kReadAsync[] = "/property/read/async/reply";
constexpr char kReadSync[] = "/property/read/sync/";
constexpr char kWriteAsync[] = "/property/write/async/reply";
constexpr char kWriteSync[] = "/property/write/sync/";

// The lock is held for the lookup alone, so the answer describes that moment; a later step that
// depends on it has to look again.
bool registry_holds(std::string_view dev_id) {
  registry::Lock lock;
  return registry::device_index_locked(dev_id) >= 0;
}

// Message IDs and sub-device IDs must fit their 100-byte texts, or they count as
// missing. Only a text that goes into the reply topic (the message ID of a synchronous
// request) must also stand in a topic; a sub-device named "UPS#1", or in GBK, is served.
std::optional<std::string_view> request_id(json_object* payload, const char* key, bool in_topic) {
  std::optional<std::string_view> id = string_member(payload, key);
  if (!id) return std::nullopt;
  // The limit counts bytes and leaves one of the 100 for the terminator: 99 bytes pass, 100 are
  // refused.
  if (id->size() > kMaxRequestId) {
    SULOG_WRITE(kReadTag, __LINE__, "%s refused: %zu characters, at most %zu", key, id->size(),
                kMaxRequestId);
    return std::nullopt;
  }
  if (in_topic && !fits_topic(*id)) {
    SULOG_WRITE(kReadTag, __LINE__, "%s refused: not fit for a topic", key);
    return std::nullopt;
  }
  // The view still points into the payload, so callers copy it into the request.
  return id;
}

// "deviceId" names the reply topic; one that cannot stand in a topic gets no reply.
std::optional<std::string> known_device(json_object* payload) {
  std::optional<std::string_view> id = string_member(payload, kDeviceId);
  if (!id) return std::nullopt;
  if (!fits_topic(*id)) {
    SULOG_WRITE(kReadTag, __LINE__, "deviceId refused: not fit for a topic");
    return std::nullopt;
  }
  if (!registry_holds(*id)) return std::nullopt;
  return std::string(*id);
}

// A missing key sets err but does not stop the reading, and none of these readers sets err back to
// kServed, so one missing key is enough for 5001 whatever the others hold.
void read_is_sub_device(json_object* payload, PropertyRequest& r) {
  r.is_sub_device = int_member(payload, kIsSubDevice);
  if (r.is_sub_device) {
    SULOG_WRITE(kReadTag, __LINE__, "isSubDevice");
    SULOG_WRITE(kReadTag, __LINE__, "isSubDevice:%d",
                json_object_get_int(member(payload, kIsSubDevice)));
  } else {
    r.err = kMissingKey;
    SULOG_WRITE(kReadTag, __LINE__, "缺少有效的参数 isSubDevice");
  }
}

void read_request_type(json_object* payload, PropertyRequest& r) {
  r.request_type = int_member(payload, kRequestType);
  if (r.request_type) {
    SULOG_WRITE(kReadTag, __LINE__, "requestType");
    SULOG_WRITE(kReadTag, __LINE__, "v_requestType:%d",
                json_object_get_int(member(payload, kRequestType)));
  } else {
    r.err = kMissingKey;
    SULOG_WRITE(kReadTag, __LINE__, "缺少有效的参数 requestType");
  }
}

void read_message_id(json_object* payload, PropertyRequest& r) {
  // The request type decides how strict this is: with 1, a messageId of "a+b" is refused and err
  // becomes 5001; with 0, or no valid type, it is kept, because the asynchronous topic does not
  // contain it.
  std::optional<std::string_view> id = request_id(payload, kMessageId, r.type() != 0);
  if (id) {
    SULOG_WRITE(kReadTag, __LINE__, "v_messageId");
    r.message_id = std::string(*id);
    SULOG_WRITE(kReadTag, __LINE__, "v_messageId:%s", shown(r.message_id).c_str());
    write_message_id(r.message_id.c_str());
  } else {
    r.err = kMissingKey;
    SULOG_WRITE(kReadTag, __LINE__, "缺少有效的参数 messageId");
  }
}

void read_sub_device_id(json_object* payload, PropertyRequest& r) {
  if (r.is_sub_device != 1) return;
  std::optional<std::string_view> id = request_id(payload, kSubDeviceId, false);
  if (id) {
    SULOG_WRITE(kReadTag, __LINE__, "v_subDeviceId");
    r.sub_device_id = std::string(*id);
    SULOG_WRITE(kReadTag, __LINE__, "v_subDeviceId:%s", shown(r.sub_device_id).c_str());
  } else {
    r.err = kMissingKey;
    SULOG_WRITE(kReadTag, __LINE__, "缺少有效的参数 subDeviceId");
  }
}

const char* tag_of(const PropertyRequest& r) {
  return r.access == PropertyAccess::read ? kReadTag : kWriteTag;
}

// A request that failed is checked for its device: only a sub-device can be missing,
// since "deviceId" was found before.
void check_device(PropertyRequest& r) {
  // A served request keeps its code without a lookup. Otherwise an unknown device replaces the
  // earlier code: a write that ended with 5104 because its sub-device is not registered is
  // answered with 5102.
  if (r.err == kServed) return;
  const bool sub = r.is_sub_device == 1;
  if (registry_holds(sub ? r.sub_device_id : r.device_id)) return;
  r.err = kNoSuchSubDevice;
  SULOG_WRITE(tag_of(r), __LINE__, "%s", sub ? "子设备不存在" : "主设备不存在");
}

// For session texts b and p and device d1, an asynchronous read gives
// "ctiot/upload/b/p/d1/property/read/async/reply"; a synchronous one with message ID 42 gives
// "ctiot/upload/b/p/d1/property/read/sync/42".
std::string reply_topic(const PropertyRequest& r, const MQTT_OPTIONS* session) {
  const bool sync = r.type() != 0;
  const bool read = r.access == PropertyAccess::read;
  std::string topic = kTopicHead;
  if (session != nullptr) {
    topic.append(field_text(session->businessId)).append("/");
    topic.append(field_text(session->product)).append("/");
  } else {
    // Both session levels stay in place as empty ones, so the device ID keeps its position in the
    // topic.
    topic.append("//");
  }
  topic.append(r.device_id);
  if (sync) {
    topic.append(read ? kReadSync : kWriteSync).append(r.message_id);
  } else {
    topic.append(read ? kReadAsync : kWriteAsync);
  }
  return topic;
}

}  // namespace

// A read takes only the value 1 as naming a sub-device, a write any value but 0. A missing value
// means the main device for both.
bool PropertyRequest::names_sub_device() const {
  if (access == PropertyAccess::read) return is_sub_device == 1;
  return is_sub_device.has_value() && *is_sub_device != 0;
}

const std::string& PropertyRequest::addressed_device() const {
  return names_sub_device() ? sub_device_id : device_id;
}

std::optional<PropertyRequest> open_property_request(json_object* payload, PropertyAccess access) {
  // Whatever this request turns into, no reply may carry an earlier request's ID.
  clear_message_id();
  if (!is_object(payload)) return std::nullopt;
  std::optional<std::string> device = known_device(payload);
  if (!device) return std::nullopt;
  PropertyRequest r;
  r.access = access;
  r.device_id = std::move(*device);
  // requestType must be read before messageId, and isSubDevice before subDeviceId, since each
  // second reader depends on what the first one stored.
  read_is_sub_device(payload, r);
  read_request_type(payload, r);
  read_message_id(payload, r);
  read_sub_device_id(payload, r);
  return r;
}

void refuse_property_request(PropertyRequest& r, const PublishTarget& to) {
  if (r.err == kServed)
    r.err = r.access == PropertyAccess::read ? kNoPropertyFound : kNoPropertyWritten;
  records::count(records::Health::commands_refused);
  SULOG_WRITE(tag_of(r), __LINE__, "request refused, nothing %s: the downlink queue was full",
              r.access == PropertyAccess::read ? "read" : "written");
  answer_property_request(r, to);
}

void answer_property_request(PropertyRequest& r, const PublishTarget& to) {
  // Comes first because it may change err, which the log entry and the reply both carry.
  check_device(r);
  SULOG_WRITE(tag_of(r), __LINE__, "ready replyErrorCode=%d", r.err);
  std::string topic = reply_topic(r, to.session);
  if (topic.size() > kMaxReplyTopic) {
    SULOG_WRITE(tag_of(r), __LINE__, "reply topic of %zu characters refused, at most %zu",
                topic.size(), kMaxReplyTopic);
    // The stored ID is dropped along with the reply, and the request is not counted as answered.
    clear_message_id();
    return;
  }
  const int mode = r.type() == 0 ? 2 : 1;
  // The IDs as C texts, up to a zero byte they may hold, as the exported builders see them.
  const std::string_view device = r.device_id.c_str();
  const std::string_view sub_device = r.sub_device_id.c_str();
  if (r.access == PropertyAccess::read) {
    send_property_read_reply(r.err, mode, device, sub_device, topic.c_str(), to);
  } else {
    send_property_write_reply(r.err, device, sub_device, topic.c_str(), to);
  }
  records::count(records::Health::property_requests_answered);
}

}  // namespace fsulink::messages
