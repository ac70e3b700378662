#include <string>
#include <string_view>

#include "fsulink.h"
#include "messages/downlink/json_members.h"
#include "messages/downlink/log_text.h"
#include "messages/downlink/property_request.h"
#include "registry/registry.h"

namespace fsulink::messages {

namespace {

constexpr char kTag[] = "SUB_TOPIC_property_read";
constexpr char kProperties[] = "properties";

// Sets the read bit of the request's type on the signal; false when the device or the
// signal is unknown.
bool mark_for_read(int64_t request_type, std::string_view dev_id, std::string_view sig_id) {
  // Taken anew for each id, so the log writes between ids run without the registry lock.
  registry::Lock lock;
  DevListNode* dev = registry::find_device_locked(dev_id);
  SignalListNode* sig = dev != nullptr ? registry::find_signal_locked(dev, sig_id) : nullptr;
  if (sig == nullptr) return false;
  registry::set_flags_locked(sig, request_type == 0 ? FG_READ_ASYNC : FG_READ_SYNC);
  return true;
}

// The request counts as served as soon as one requested signal is found.
void mark_properties(PropertyRequest& r, json_object* list) {
  SULOG_WRITE(kTag, __LINE__, "v_properties");
  // Starts as a failure that one hit turns into kServed and no later miss turns back. An empty
  // list, or one without strings, keeps kNoPropertyFound.
  r.err = kNoPropertyFound;
  const std::string& device = r.addressed_device();
  const size_t count = json_object_array_length(list);
  for (size_t i = 0; i < count; ++i) {
    json_object* element = json_object_array_get_idx(list, i);
    if (!is_string(element)) continue;
    const std::string_view id = string_content(element);
    SULOG_WRITE(kTag, __LINE__, "properties_id:%s", shown(id).c_str());
    if (mark_for_read(r.type(), device, id)) {
      r.err = kServed;
    } else if (r.names_sub_device()) {
      SULOG_WRITE(kTag, __LINE__, "not find this sid:%s/%s", shown(device).c_str(),
                  shown(id).c_str());
    } else {
      SULOG_WRITE(kTag, __LINE__, "not find this id:%s/%s", shown(device).c_str(),
                  shown(id).c_str());
    }
  }
  SULOG_WRITE(kTag, __LINE__, "v_properties:%s;len=%d", shown_json(list).c_str(),
              static_cast<int>(count));
}

}  // namespace

void serve_property_read(json_object* payload, const PublishTarget& to, bool run) {
  std::optional<PropertyRequest> r = open_property_request(payload, PropertyAccess::read);
  if (!r) return;
  if (!run) {
    refuse_property_request(*r, to);
    return;
  }
  json_object* list = member(payload, kProperties);
  if (r->err == kServed && is_array(list)) {
    mark_properties(*r, list);
  } else {
    r->err = kMissingKey;
    SULOG_WRITE(kTag, __LINE__, "主设备获取失败,检查JSON");
  }
  answer_property_request(*r, to);
}

}  // namespace fsulink::messages
