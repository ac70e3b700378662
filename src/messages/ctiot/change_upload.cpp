// The property change upload: every signal of the named device, then the sub-device
// signals that are new and changed. A sub-device signal is reported by the first change
// upload that publishes it and never again.
#include <cstdint>
#include <string>
#include <string_view>

#include "fsulink.h"
#include "messages/ctiot/call_output.h"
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

constexpr char kName[] = "DEV_property_upload_ALL_Change";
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

// The message's text, written piece by piece with the bytes of json-c's default text
// form for the same tree ("{ " members joined by ", " " }", "[ " elements " ]", "[ ]"
// when empty); strings and property entries are serialised by json-c itself. The whole
// message as one json-c tree would take some 700 bytes of objects per signal and, past a
// few ten thousand signals, more memory than the unit's caches hold, so the upload's
// time would grow faster than the registry.
class ChangeText {
 public:
  ChangeText(std::string_view dev_id, int64_t now) {
    text_ += "{ \"deviceId\": ";
    append_string(dev_id);
    text_ += ", \"isFull\": 0, \"timestamp\": ";
    text_ += std::to_string(now * 1000);
  }
  void open_properties() {
    text_ += ", \"properties\": [";
    listed_ = 0;
  }
  void property_locked(const SignalListNode& sig) {
    text_ += listed_++ == 0 ? " " : ", ";
    entry_.append_locked(text_, sig);
  }
  void close_properties() { text_ += " ]"; }
  void open_sub_device(std::string_view id) {
    text_ += subs_++ == 0 ? ", \"subDeviceList\": [ " : ", ";
    text_ += "{ \"subDeviceId\": ";
    append_string(id);
    open_properties();
  }
  void close_sub_device() {
    close_properties();
    text_ += " }";
  }
  std::string finish() {
    text_ += subs_ > 0 ? " ], \"isSubDevice\": 1 }" : ", \"isSubDevice\": 0 }";
    return std::move(text_);
  }

 private:
  void append_string(std::string_view s) { text_ += json_text(json_new_string(s).get()); }

  std::string text_;
  PropertyEntryText entry_;
  int listed_ = 0;
  int subs_ = 0;
};

// Every signal of the named device, changed or not.
void named_device_locked(std::string_view dev_id, ChangeText& text, ReportedMarks& marks,
                         CallOutput& out) {
  const int index = registry::device_index_locked(dev_id);
  const DevListNode* dev = registry::device_at_locked(index);
  const int count = dev != nullptr ? signal_count_locked(*dev) : 0;
  out.line("D_index=%d\r\n", index);
  out.line("dev_signal_depth=%d\r\n", count);
  text.open_properties();
  for (int i = 0; i < count; ++i) {
    SignalListNode* sig = registry::signal_at_locked(index, i);
    if (sig == nullptr) continue;
    marks.consume_locked(sig, FG_CHANGED, true);
    text.property_locked(*sig);
  }
  text.close_properties();
}

// The sub-device's entry of "subDeviceList", with only its new and changed signals.
void sub_device_locked(int index, const DevListNode& dev, int count, ChangeText& text,
                       ReportedMarks& marks) {
  text.open_sub_device(device_id(dev));
  for (int i = 0; i < count; ++i) {
    SignalListNode* sig = registry::signal_at_locked(index, i);
    if (sig == nullptr || !new_and_changed_locked(*sig)) continue;
    marks.consume_locked(sig, FG_CHANGED, true);
    text.property_locked(*sig);
  }
  text.close_sub_device();
}

std::string build_locked(std::string_view dev_id, int64_t now, ReportedMarks& marks,
                         CallOutput& out) {
  const int n = registry::device_count_locked();
  ChangeText text(dev_id, now);
  named_device_locked(dev_id, text, marks, out);
  out.entry(kPubInfoTag, __LINE__, "%s issubdev=%d", kName, n);
  for (int d = 1; d < n; ++d) {
    const DevListNode* dev = registry::device_at_locked(d);
    if (dev == nullptr) continue;
    const int count = signal_count_locked(*dev);
    out.line("S_index=%d\r\n", count);
    if (!has_new_change_locked(d, count)) continue;
    const std::string_view id = device_id(*dev);
    out.entry(kPubInfoTag, __LINE__, "%s,subdev=%.*s", kName, static_cast<int>(id.size()),
              id.data());
    sub_device_locked(d, *dev, count, text, marks);
  }
  return text.finish();
}

int change_upload(const Uplink& call) {
  if (!accepted(call)) return kFailed;
  const platform::MutexHold session = hold_session(call.to.session, call.name);
  if (!session.held()) return kFailed;
  const int64_t now = now_seconds();
  // Declared before the lock, so that a build that fails gives the marks back after the
  // lock is released.
  ReportedMarks marks;
  CallOutput out;
  std::string text;
  {
    registry::Lock lock;
    text = build_locked(call.device_id, now, marks, out);
  }
  out.flush();
  show(text);
  const int rc = send(text, call.topic, call.to);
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
