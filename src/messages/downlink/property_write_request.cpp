#include <optional>
#include <string>
#include <string_view>

#include "fsulink.h"
#include "messages/downlink/json_members.h"
#include "messages/downlink/log_text.h"
#include "messages/downlink/property_request.h"
#include "records/exported_records.h"
#include "registry/registry.h"

namespace fsulink::messages {

namespace {

constexpr char kReadTag[] = "SUB_TOPIC_property_read";
constexpr char kTag[] = "SUB_TOPIC_property_write";
constexpr char kProperties[] = "properties";
constexpr char kId[] = "id";
constexpr char kValue[] = "value";

void mark_for_write(int64_t request_type, std::string_view dev_id, std::string_view sig_id) {
  registry::Lock lock;
  DevListNode* dev = registry::find_device_locked(dev_id);
  SignalListNode* sig = dev != nullptr ? registry::find_signal_locked(dev, sig_id) : nullptr;
  if (sig != nullptr) {
    registry::set_flags_locked(sig, request_type == 1 ? FG_WRITE_SYNC : FG_WRITE_ASYNC);
  }
}

// The host's answer for one property: true when it accepted the write. The product text
// is copied out of the registry first: the host may feed the registry from its callback.
// An ID that no signal record can hold whole names no signal, and a string one would
// reach the host cut, so it is not written.
bool write_property(const PropertyRequest& r, json_object* id, json_object* value) {
  const char* id_text = value_text(id);
  if (id_text == nullptr) return false;  // no text could be made of it
  if (!registry::fits_signal_id(is_string(id) ? string_content(id) : std::string_view(id_text))) {
    return false;
  }
  const std::string& device = r.addressed_device();
  mark_for_write(r.type(), device, id_text);
  SU_SET_AODO_PROC callback = records::load_set_point_callback();
  if (callback == nullptr) {
    SULOG_WRITE(kTag, __LINE__, "error :no SU_SET_AODO fun");
    return false;
  }
  std::optional<std::string> product = registry::product_of(device);
  if (!product) return false;
  return callback(product->c_str(), id_text, value_text(value)) == 0;
}

// The request counts as served as soon as one property is written.
void write_properties(PropertyRequest& r, json_object* list) {
  SULOG_WRITE(kReadTag, __LINE__, "v_properties");
  r.err = kNoPropertyWritten;
  const size_t count = json_object_array_length(list);
  for (size_t i = 0; i < count; ++i) {
    json_object* element = json_object_array_get_idx(list, i);
    if (!is_object(element)) continue;
    json_object* id = member(element, kId);
    json_object* value = member(element, kValue);
    if (id != nullptr && value != nullptr && write_property(r, id, value)) r.err = kServed;
    SULOG_WRITE(kTag, __LINE__, "properties_id:%s", shown_json(element).c_str());
  }
  SULOG_WRITE(kTag, __LINE__, "v_properties:%s;len=%d", shown_json(list).c_str(),
              static_cast<int>(count));
}

}  // namespace

void serve_property_write(json_object* payload, const PublishTarget& to, bool run) {
  std::optional<PropertyRequest> r = open_property_request(payload, PropertyAccess::write);
  if (!r) return;
  if (!run) {
    refuse_property_request(*r, to);
    return;
  }
  json_object* list = member(payload, kProperties);
  if (r->err == kServed && is_array(list)) {
    write_properties(*r, list);
  } else {
    r->err = kMissingKey;
    SULOG_WRITE(kTag, __LINE__, "主设备获取失败,检查JSON");
  }
  answer_property_request(*r, to);
}

}  // namespace fsulink::messages
