// The property change upload: every signal of the named device, then the sub-device
// signals that are new and changed. A sub-device signal is reported by the first change
// upload that publishes it and never again.
#include <cstdint>
#include <string_view>

#include "fsulink.h"
#include "messages/ctiot/call_output.h"
#include "messages/ctiot/reported_marks.h"
#include "messages/ctiot/signal_values.h"
#include "messages/ctiot/uplink_edge.h"
#include "messages/ctiot/uplink_send.h"
#include "messages/ctiot_envelope.h"
#include "messages/json_ptr.h"
#include "platform/boundary.h"
#include "registry/registry.h"

namespace fsulink::messages::ctiot {

namespace {

constexpr char kName[] = "DEV_property_upload_ALL_Change";
constexpr char kDeviceId[] = "deviceId";
constexpr char kIsFull[] = "isFull";
constexpr char kProperties[] = "properties";
constexpr char kSubDeviceList[] = "subDeviceList";
constexpr char kSubDeviceId[] = "subDeviceId";
constexpr char kIsSubDevice[] = "isSubDevice";
constexpr int kFailed = -1;

bool new_and_changed_locked(const SignalListNode& sig) {
  return new_marker_locked(sig) && (registry::flags_locked(&sig) & FG_CHANGED) != 0;
}

bool has_new_change_locked(int index, int count) {
  for (int i = 0; i < count; ++i) {
    const SignalListNode* sig = registry::signal_at_locked(index, i);
    if (sig != nullptr && new_and_changed_locked(*sig)) return true;
  }
  return false;
}

JsonPtr sized_array(int count) {
  return json_checked(json_object_new_array_ext(count > 0 ? count : 1));
}

// Every signal of the named device, changed or not.
JsonPtr named_device_locked(std::string_view dev_id, ValueTexts& texts, ReportedMarks& marks,
                            CallOutput& out) {
  const int index = registry::device_index_locked(dev_id);
  const DevListNode* dev = registry::device_at_locked(index);
  const int count = dev != nullptr ? signal_count_locked(*dev) : 0;
  out.line("D_index=%d\r\n", index);
  out.line("dev_signal_depth=%d\r\n", count);
  JsonPtr properties = sized_array(count);
  for (int i = 0; i < count; ++i) {
    SignalListNode* sig = registry::signal_at_locked(index, i);
    if (sig == nullptr) continue;
    marks.consume_locked(sig, FG_CHANGED, true);
    json_append(properties.get(), property_entry_locked(*sig, texts));
  }
  return properties;
}

// The sub-device's entry of "subDeviceList", with only its new and changed signals.
JsonPtr sub_device_locked(int index, const DevListNode& dev, int count, ValueTexts& texts,
                          ReportedMarks& marks) {
  JsonPtr entry = json_new_object();
  json_add_new(entry.get(), kSubDeviceId, json_new_string(device_id(dev)));
  JsonPtr properties = json_new_array();
  for (int i = 0; i < count; ++i) {
    SignalListNode* sig = registry::signal_at_locked(index, i);
    if (sig == nullptr || !new_and_changed_locked(*sig)) continue;
    marks.consume_locked(sig, FG_CHANGED, true);
    json_append(properties.get(), property_entry_locked(*sig, texts));
  }
  json_add_new(entry.get(), kProperties, std::move(properties));
  return entry;
}

JsonPtr build_locked(std::string_view dev_id, int64_t now, ReportedMarks& marks, CallOutput& out) {
  const int n = registry::device_count_locked();
  ValueTexts texts;
  JsonPtr msg = json_new_object();
  json_add_new(msg.get(), kDeviceId, json_new_string(dev_id));
  json_add_new(msg.get(), kIsFull, json_checked(json_object_new_int(0)));
  add_timestamp(msg.get(), now);
  json_add_new(msg.get(), kProperties, named_device_locked(dev_id, texts, marks, out));
  out.entry(kPubInfoTag, __LINE__, "%s issubdev=%d", kName, n);

  JsonPtr sub_devices = json_new_array();
  for (int d = 1; d < n; ++d) {
    const DevListNode* dev = registry::device_at_locked(d);
    if (dev == nullptr) continue;
    const int count = signal_count_locked(*dev);
    out.line("S_index=%d\r\n", count);
    if (!has_new_change_locked(d, count)) continue;
    const std::string_view id = device_id(*dev);
    out.entry(kPubInfoTag, __LINE__, "%s,subdev=%.*s", kName, static_cast<int>(id.size()),
              id.data());
    json_append(sub_devices.get(), sub_device_locked(d, *dev, count, texts, marks));
  }
  const bool any = json_object_array_length(sub_devices.get()) > 0;
  if (any) json_add_new(msg.get(), kSubDeviceList, std::move(sub_devices));
  json_add_new(msg.get(), kIsSubDevice, json_checked(json_object_new_int(any ? 1 : 0)));
  return msg;
}

int change_upload(const Uplink& call) {
  if (!accepted(call)) return kFailed;
  SessionHold session(call.to.session, call.name);
  if (!session.held()) return kFailed;
  const int64_t now = now_seconds();
  // Declared before the lock, so that a build that fails gives the marks back after the
  // lock is released.
  ReportedMarks marks;
  CallOutput out;
  JsonPtr msg;
  {
    registry::Lock lock;
    msg = build_locked(call.device_id, now, marks, out);
  }
  out.flush();
  const int rc = show_and_send(msg.get(), call.topic, call.to);
  marks.settle(rc);
  SULOG_WRITE(kPubInfoTag, __LINE__, "%s", kName);
  return rc;
}

}  // namespace

}  // namespace fsulink::messages::ctiot

extern "C" FSULINK_API int DEV_property_upload_ALL_Change(const char* device_id,
                                                          MQTT_OPTIONS* session, int* mqtt_socket,
                                                          int qos, const char* topic,
                                                          su_mqtt_publish_fn publish) {
  using namespace fsulink::messages::ctiot;
  return fsulink::platform::guarded(kName, kFailed, [&] {
    return change_upload(uplink(kName, device_id, session, mqtt_socket, qos, topic, publish));
  });
}
