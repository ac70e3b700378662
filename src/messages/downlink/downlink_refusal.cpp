#include "messages/downlink/downlink_refusal.h"

#include "messages/downlink/downlink_message.h"
#include "messages/downlink/json_members.h"
#include "messages/json_ptr.h"

namespace fsulink::messages {

namespace {

// The keys each answer reads, as the served request reads them.
constexpr const char* kSetPointKeys[] = {"msgid", "cmdid"};
constexpr const char* kSetPointBodyKeys[] = {"fsuid", "Devid"};
constexpr const char kBody[] = "json";
constexpr const char kItems[] = "tsemaphore";
constexpr const char kItemId[] = "id";
constexpr const char* kPropertyKeys[] = {"deviceId", "isSubDevice", "subDeviceId", "requestType",
                                         "messageId"};

template <size_t N>
void copy_members(json_object* from, json_object* to, const char* const (&keys)[N]) {
  for (const char* key : keys) {
    json_object* value = member(from, key);
    if (value != nullptr) json_add(to, key, json_share(value));
  }
}

// Only items that get an entry in the acknowledgment (objects with a string "id") matter.
JsonPtr item_ids(json_object* items) {
  JsonPtr ids = json_new_array();
  const size_t count = json_object_array_length(items);
  for (size_t i = 0; i < count; ++i) {
    json_object* item = json_object_array_get_idx(items, i);
    json_object* id = member(item, kItemId);
    if (!is_string(id)) continue;
    JsonPtr entry = json_new_object();
    json_add(entry.get(), kItemId, json_share(id));
    json_append(ids.get(), std::move(entry));
  }
  return ids;
}

JsonPtr compact_set_point(json_object* command) {
  JsonPtr out = json_new_object();
  copy_members(command, out.get(), kSetPointKeys);
  json_object* body = member(command, kBody);
  if (!is_object(body)) return out;
  JsonPtr compact_body = json_new_object();
  copy_members(body, compact_body.get(), kSetPointBodyKeys);
  json_object* items = member(body, kItems);
  if (is_array(items)) json_add(compact_body.get(), kItems, item_ids(items));
  json_add(out.get(), kBody, std::move(compact_body));
  return out;
}

JsonPtr compact_property_request(json_object* request) {
  JsonPtr out = json_new_object();
  copy_members(request, out.get(), kPropertyKeys);
  return out;
}

}  // namespace

std::optional<std::string> refusal_payload(std::string_view topic, const char* payload,
                                           int length) {
  const std::optional<TopicClass> cls = classify_topic(topic);
  if (!cls) return std::nullopt;
  const bool set_point = *cls == TopicClass::set_point;
  if (!set_point && *cls != TopicClass::property_read && *cls != TopicClass::property_write) {
    return std::nullopt;
  }
  JsonPtr json = parse_payload(payload, length);
  if (!is_object(json.get())) return std::nullopt;
  JsonPtr compact =
      set_point ? compact_set_point(json.get()) : compact_property_request(json.get());
  return std::string(json_text(compact.get()));
}

}  // namespace fsulink::messages
