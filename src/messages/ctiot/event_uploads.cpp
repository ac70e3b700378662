// The event uploads: one message per device for the event-kind signals, either every
// active event or the events that changed since they were last reported.
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "fsulink.h"
#include "messages/ctiot/envelope.h"
#include "messages/ctiot/reported_marks.h"
#include "messages/ctiot/signal_values.h"
#include "messages/ctiot/uplink_edge.h"
#include "messages/ctiot/uplink_send.h"
#include "messages/json_ptr.h"
#include "platform/boundary.h"
#include "registry/registry.h"

namespace fsulink::messages::ctiot {

namespace {

constexpr char kAllName[] = "DEV_EVENT_upload_ALL";
constexpr char kChangeName[] = "DEV_EVENT_upload_Change";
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

void set_text(json_object* s, std::string_view text) {
  if (json_object_set_string_len(s, text.data(), static_cast<int>(text.size())) == 0) {
    throw std::bad_alloc();
  }
}

// The text of event entries: { "id", "time" (milliseconds of the last event change, 0
// when there was none), "flag" for the float and integer types }. Two json-c objects,
// with and without "flag", refilled for each signal and serialised by json-c.
class EventEntryText {
 public:
  EventEntryText() : flagged_(make(true)), plain_(make(false)) {}

  void append_locked(std::string& out, const SignalListNode& sig) {
    const bool flagged = sig.type == SIG_TYPE_FLOAT || sig.type == SIG_TYPE_INT;
    Entry& e = flagged ? flagged_ : plain_;
    set_text(e.id, signal_id(sig));
    const int64_t seconds = __atomic_load_n(&sig.fg_time, __ATOMIC_RELAXED);
    json_object_set_int64(e.time, seconds * kMillisPerSecond);
    if (flagged) {
      const bool on = sig.type == SIG_TYPE_FLOAT ? sig.value.v > 0.0F : sig.value.iv == 1;
      json_object_set_int(e.flag, on ? 1 : 0);
    }
    out += json_text(e.object.get());
  }

 private:
  struct Entry {
    JsonPtr object;
    json_object* id;
    json_object* time;
    json_object* flag;
  };
  static Entry make(bool flagged) {
    Entry e{json_new_object(), nullptr, nullptr, nullptr};
    JsonPtr id = json_new_string("");
    JsonPtr time = json_checked(json_object_new_int64(0));
    e.id = id.get();
    e.time = time.get();
    json_add_new(e.object.get(), kId, std::move(id));
    json_add_new(e.object.get(), kTime, std::move(time));
    if (flagged) {
      JsonPtr flag = json_checked(json_object_new_int(0));
      e.flag = flag.get();
      json_add_new(e.object.get(), kFlag, std::move(flag));
    }
    return e;
  }

  Entry flagged_;
  Entry plain_;
};

// One device's message, written piece by piece with the bytes of json-c's default text
// form for the same tree, so that no json-c object per signal is made and released.
class EventText {
 public:
  EventText(std::string_view dev_id, const DevListNode* sub_device, int64_t now) {
    text_ += "{ \"deviceId\": ";
    append_string(dev_id);
    text_ +=
        sub_device != nullptr ? ", \"isSubDevice\": 1, \"subDeviceId\": " : ", \"isSubDevice\": 0";
    if (sub_device != nullptr) append_string(device_id(*sub_device));
    text_ += ", \"timestamp\": ";
    text_ += std::to_string(now * kMillisPerSecond);
    text_ += ", \"events\": [";
  }
  void event_locked(const SignalListNode& sig) {
    text_ += listed_++ == 0 ? " " : ", ";
    entries_.append_locked(text_, sig);
  }
  int listed() const { return listed_; }
  std::string finish() {
    text_ += " ] }";
    return std::move(text_);
  }

 private:
  void append_string(std::string_view s) { text_ += json_text(json_new_string(s).get()); }

  std::string text_;
  EventEntryText entries_;
  int listed_ = 0;
};

// Lists the events of a device with an active one; true when one is active.
bool all_events_locked(int index, int count, EventText& text, ReportedMarks& /*unused*/) {
  bool due = false;
  for (int i = 0; i < count; ++i) {
    const SignalListNode* sig = registry::signal_at_locked(index, i);
    if (sig == nullptr || !is_event(*sig)) continue;
    due = due || active(*sig);
    if (listed(*sig)) text.event_locked(*sig);
  }
  return due;
}

// Lists the events whose event bit is set, each losing it; true when one was listed. A
// signal that no change upload has reported yet loses the bit without being listed.
bool changed_events_locked(int index, int count, EventText& text, ReportedMarks& marks) {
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
    text.event_locked(*sig);
  }
  return text.listed() > 0;
}

using EventScan = bool (*)(int index, int count, EventText& text, ReportedMarks& marks);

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
  const platform::MutexHold session = hold_session(call.to.session, call.name);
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
    std::string text;
    {
      registry::Lock lock;
      EventText message(call.device_id, d == 0 ? nullptr : registry::device_at_locked(d), now);
      if (scan(d, scanned_count_locked(d, call.device_id), message, marks)) {
        text = message.finish();
      }
    }
    if (text.empty()) continue;
    SULOG_WRITE(kPubInfoTag, __LINE__, "%s", call.name);
    show(text);
    marks.settle(send(text, call.topic, call.to));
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
