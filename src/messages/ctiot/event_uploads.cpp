// The event uploads: one message per device for the event-kind signals, either every
// active event or the events that changed since they were last reported.
#include <cstdint>
#include <string_view>

#include "fsulink.h"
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

constexpr char kAllName[] = "DEV_EVENT_upload_ALL";
constexpr char kChangeName[] = "DEV_EVENT_upload_Change";
constexpr char kDeviceId[] = "deviceId";
constexpr char kIsSubDevice[] = "isSubDevice";
constexpr char kSubDeviceId[] = "subDeviceId";
constexpr char kEvents[] = "events";
constexpr char kId[] = "id";
constexpr char kTime[] = "time";
constexpr char kFlag[] = "flag";
constexpr int64_t kMillisPerSecond = 1000;

bool is_event(const SignalListNode& sig) { return sig.kind == SIG_KIND_EVENT; }

// An event that makes its device's message due.
bool active(const SignalListNode& sig) {
  return (sig.type == SIG_TYPE_INT && sig.value.iv == 1) ||
         (sig.type == SIG_TYPE_FLOAT && sig.value.v > 0.0F);
}

// What the all-events upload lists: a float below 1.0 may make the message due without
// being listed in it.
bool listed(const SignalListNode& sig) {
  return !(sig.type == SIG_TYPE_INT && sig.value.iv == 0) &&
         !(sig.type == SIG_TYPE_FLOAT && sig.value.v < 1.0F);
}

// { "id", "time" (milliseconds of the last event change, 0 when there was none),
// "flag" for the float and integer types }.
JsonPtr event_entry_locked(const SignalListNode& sig) {
  JsonPtr entry = json_new_object();
  json_add_new(entry.get(), kId, json_new_string(signal_id(sig)));
  const int64_t seconds = __atomic_load_n(&sig.fg_time, __ATOMIC_RELAXED);
  json_add_new(entry.get(), kTime, json_checked(json_object_new_int64(seconds * kMillisPerSecond)));
  if (sig.type == SIG_TYPE_FLOAT) {
    json_add_new(entry.get(), kFlag, json_checked(json_object_new_int(sig.value.v > 0.0F ? 1 : 0)));
  } else if (sig.type == SIG_TYPE_INT) {
    json_add_new(entry.get(), kFlag, json_checked(json_object_new_int(sig.value.iv == 1 ? 1 : 0)));
  }
  return entry;
}

JsonPtr nothing_or(JsonPtr events) {
  return json_object_array_length(events.get()) > 0 ? std::move(events) : JsonPtr();
}

// The listed events of a device with an active one; null when none is active.
JsonPtr all_events_locked(int index, int count, ReportedMarks& /*unused*/) {
  bool due = false;
  JsonPtr events = json_new_array();
  for (int i = 0; i < count; ++i) {
    const SignalListNode* sig = registry::signal_at_locked(index, i);
    if (sig == nullptr || !is_event(*sig)) continue;
    due = due || active(*sig);
    if (listed(*sig)) json_append(events.get(), event_entry_locked(*sig));
  }
  return due ? std::move(events) : JsonPtr();
}

// The events whose event bit is set, each losing it. A signal that no change upload has
// reported yet loses the bit without being reported.
JsonPtr changed_events_locked(int index, int count, ReportedMarks& marks) {
  JsonPtr events = json_new_array();
  for (int i = 0; i < count; ++i) {
    SignalListNode* sig = registry::signal_at_locked(index, i);
    if (sig == nullptr || !is_event(*sig) || (registry::flags_locked(sig) & FG_EVENT) == 0) {
      continue;
    }
    if (new_marker_locked(*sig)) {
      registry::clear_flags_locked(sig, FG_EVENT);
      continue;
    }
    marks.consume_locked(sig, FG_EVENT, false);
    json_append(events.get(), event_entry_locked(*sig));
  }
  return nothing_or(std::move(events));
}

using EventScan = JsonPtr (*)(int index, int count, ReportedMarks& marks);

JsonPtr event_message(std::string_view dev_id, const DevListNode* sub_device, int64_t now,
                      JsonPtr events) {
  JsonPtr msg = json_new_object();
  json_add_new(msg.get(), kDeviceId, json_new_string(dev_id));
  json_add_new(msg.get(), kIsSubDevice, json_checked(json_object_new_int(sub_device ? 1 : 0)));
  if (sub_device != nullptr) {
    json_add_new(msg.get(), kSubDeviceId, json_new_string(device_id(*sub_device)));
  }
  add_timestamp(msg.get(), now);
  json_add_new(msg.get(), kEvents, std::move(events));
  return msg;
}

// How many signals of the device at index are scanned: the main device's scan covers as
// many as the device named by dev_id holds (the caller names the main device).
int scanned_count_locked(int index, std::string_view dev_id) {
  const DevListNode* counted =
      index == 0 ? registry::device_at_locked(registry::device_index_locked(dev_id))
                 : registry::device_at_locked(index);
  return counted != nullptr ? signal_count_locked(*counted) : 0;
}

// One message per device that scan finds something to report for, each built under the
// registry lock and published after it is released. A message the publish function
// refuses gives back the marks it consumed.
void upload_events(const Uplink& call, EventScan scan) {
  if (!accepted(call)) return;
  SessionHold session(call.to.session, call.name);
  if (!session.held()) return;
  const int64_t now = now_seconds();
  SULOG_WRITE(kPubInfoTag, __LINE__, "%s", call.name);
  int n = 0;
  {
    registry::Lock lock;
    n = registry::device_count_locked();
  }
  for (int d = 0; d < n; ++d) {
    ReportedMarks marks;
    JsonPtr msg;
    {
      registry::Lock lock;
      JsonPtr events = scan(d, scanned_count_locked(d, call.device_id), marks);
      if (events) {
        msg = event_message(call.device_id, d == 0 ? nullptr : registry::device_at_locked(d), now,
                            std::move(events));
      }
    }
    if (!msg) continue;
    SULOG_WRITE(kPubInfoTag, __LINE__, "%s", call.name);
    marks.settle(show_and_send(msg.get(), call.topic, call.to));
    SULOG_WRITE(kPubInfoTag, __LINE__, "%s", call.name);
  }
}

}  // namespace

}  // namespace fsulink::messages::ctiot

extern "C" {

FSULINK_API int DEV_EVENT_upload_ALL(const char* device_id, MQTT_OPTIONS* session, int* mqtt_socket,
                                     int qos, const char* topic, su_mqtt_publish_fn publish) {
  using namespace fsulink::messages::ctiot;
  return fsulink::platform::guarded(kAllName, 0, [&] {
    upload_events(uplink(kAllName, device_id, session, mqtt_socket, qos, topic, publish),
                  all_events_locked);
    return 0;
  });
}

FSULINK_API int DEV_EVENT_upload_Change(const char* device_id, MQTT_OPTIONS* session,
                                        int* mqtt_socket, int qos, const char* topic,
                                        su_mqtt_publish_fn publish) {
  using namespace fsulink::messages::ctiot;
  return fsulink::platform::guarded(kChangeName, 0, [&] {
    upload_events(uplink(kChangeName, device_id, session, mqtt_socket, qos, topic, publish),
                  changed_events_locked);
    return 0;
  });
}

}  // extern "C"
