// The replies in the transaction envelope: the property get reply and the control reply,
// with the two exported operations that complete the family.
#include <cstdint>
#include <string_view>

#include "fsulink.h"
#include "messages/ctiot/call_output.h"
#include "messages/ctiot/envelope.h"
#include "messages/ctiot/signal_values.h"
#include "messages/ctiot/uplink_edge.h"
#include "messages/ctiot/uplink_send.h"
#include "messages/json_ptr.h"
#include "platform/boundary.h"
#include "registry/registry.h"

namespace fsulink::messages::ctiot {

namespace {

constexpr char kGetReply[] = "DEV_property_upload_ALL_Reply";
constexpr char kSetReply[] = "DEV_property_set_Reply";
constexpr char kGetType[] = "/property/get/reply";
constexpr char kControlType[] = "/control/reply";
constexpr char kMsgType[] = "msgType";
constexpr char kDeviceId[] = "deviceId";
constexpr char kTxnNo[] = "txnNo";
constexpr char kResult[] = "result";
constexpr char kResultList[] = "resultList";
constexpr char kId[] = "id";
constexpr char kValue[] = "value";
constexpr char kDevNo[] = "devNo";

// "msgType", "deviceId", "txnNo" (the seconds of the time of day) and "result" 1.
JsonPtr transaction(const char* type, std::string_view dev_id, int64_t now) {
  JsonPtr msg = json_new_object();
  json_add_new(msg.get(), kMsgType, json_new_string(type));
  json_add_new(msg.get(), kDeviceId, json_new_string(dev_id));
  json_add_new(msg.get(), kTxnNo, json_checked(json_object_new_int64(now)));
  json_add_new(msg.get(), kResult, json_checked(json_object_new_int(1)));
  return msg;
}

// Runs under the registry lock, which get_reply takes, because typed_value_locked reads the live
// signal. devNo is 0 in each entry, whichever device was asked for.
JsonPtr result_entry_locked(const SignalListNode& sig) {
  JsonPtr entry = json_new_object();
  json_add_new(entry.get(), kId, json_new_string(signal_id(sig)));
  json_add_new(entry.get(), kValue, typed_value_locked(sig));
  json_add_new(entry.get(), kDevNo, json_checked(json_object_new_int(0)));
  return entry;
}

// The named device's signals that carry the upload-reply bit, each losing it.
JsonPtr reported_locked(std::string_view dev_id, CallOutput& out) {
  // When the lookup ends in a null device, count is 0, the loop does not run and the caller gets
  // an empty list.
  const int index = registry::device_index_locked(dev_id);
  const DevListNode* dev = registry::device_at_locked(index);
  const int count = dev != nullptr ? signal_count_locked(*dev) : 0;
  // These lines go to out, and get_reply flushes it only once the registry lock is released.
  out.line("D_index=%d\r\n", index);
  out.line("dev_signal_depth=%d\r\n", count);
  JsonPtr list = json_new_array();
  for (int i = 0; i < count; ++i) {
    SignalListNode* sig = registry::signal_at_locked(index, i);
    // mark_for_read sets FG_READ_SYNC for a property read request whose type is not 0. A request
    // of type 0 sets FG_READ_ASYNC instead and by itself adds nothing to this list.
    if (sig == nullptr || (registry::flags_locked(sig) & FG_READ_SYNC) == 0) continue;
    // Testing and clearing under one lock reports a mark once: a second call with no new request
    // in between finds no bit. The mark is used up here, before anything is published.
    registry::clear_flags_locked(sig, FG_READ_SYNC);
    json_append(list.get(), result_entry_locked(*sig));
  }
  return list;
}

void get_reply(const Uplink& call) {
  if (!accepted(call)) return;
  const platform::MutexHold session = hold_session(call.to.session, call.name);
  if (!session.held()) return;
  JsonPtr msg = transaction(kGetType, call.device_id, now_seconds());
  CallOutput out;
  JsonPtr list;
  {
    registry::Lock lock;
    list = reported_locked(call.device_id, out);
  }
  out.flush();
  const bool any = json_object_array_length(list.get()) > 0;
  json_add_new(msg.get(), kResultList, std::move(list));
  std::string_view text = message_text(msg.get());
  show(text);
  if (!any) return;
  send(text, call.topic, call.to);
  SULOG_WRITE(kPubInfoTag, __LINE__, "%s", kGetReply);
}

// Clears the control bit on every signal of the named device; true when one carried it.
bool take_control_bits(std::string_view dev_id) {
  registry::Lock lock;
  const int index = registry::device_index_locked(dev_id);
  const DevListNode* dev = registry::device_at_locked(index);
  const int count = dev != nullptr ? signal_count_locked(*dev) : 0;
  bool met = false;
  for (int i = 0; i < count; ++i) {
    SignalListNode* sig = registry::signal_at_locked(index, i);
    if (sig == nullptr || (registry::flags_locked(sig) & FG_SET) == 0) continue;
    registry::clear_flags_locked(sig, FG_SET);
    // The loop goes on after the first hit, so one reply covers all pending commands: with the bit
    // on two of five signals, both are cleared and one message goes out.
    met = true;
  }
  return met;
}

void set_reply(const Uplink& call) {
  if (!accepted(call)) return;
  const platform::MutexHold session = hold_session(call.to.session, call.name);
  if (!session.held() || !take_control_bits(call.device_id)) return;
  JsonPtr msg = transaction(kControlType, call.device_id, now_seconds());
  show_and_send(msg.get(), call.topic, call.to);
  SULOG_WRITE(kPubInfoTag, __LINE__, "%s", kSetReply);
}

// Every signal of every device is visited by position, as the registry's consumers
// iterate; nothing is read beyond the type word and nothing changes.
int device_count_after_visit() {
  registry::Lock lock;
  const int n = registry::device_count_locked();
  for (int d = 0; d < n; ++d) {
    const DevListNode* dev = registry::device_at_locked(d);
    // A null device has no signals to visit but still counts in n.
    const int count = dev != nullptr ? signal_count_locked(*dev) : 0;
    for (int i = 0; i < count; ++i) {
      const SignalListNode* sig = registry::signal_at_locked(d, i);
      if (sig != nullptr) static_cast<void>(__atomic_load_n(&sig->type, __ATOMIC_RELAXED));
    }
  }
  return n;
}

}  // namespace

}  // namespace fsulink::messages::ctiot

extern "C" {

FSULINK_API int DEV_property_upload_ALL_Reply(const char* device_id, MQTT_OPTIONS* session,
                                              int* mqtt_socket, int qos, const char* topic,
                                              su_mqtt_publish_fn publish) {
  using namespace fsulink::messages::ctiot;
  // get_reply returns nothing, so the lambda gives 0 alike for a refused call, an empty list and a
  // reply handed to publish.
  return fsulink::platform::guarded(kGetReply, 0, [&] {
    get_reply(uplink(kGetReply, device_id, session, mqtt_socket, qos, topic, publish));
    return 0;
  });
}

FSULINK_API int DEV_property_set_Reply(const char* device_id, MQTT_OPTIONS* session,
                                       int* mqtt_socket, int qos, const char* topic,
                                       su_mqtt_publish_fn publish) {
  using namespace fsulink::messages::ctiot;
  return fsulink::platform::guarded(kSetReply, 0, [&] {
    set_reply(uplink(kSetReply, device_id, session, mqtt_socket, qos, topic, publish));
    return 0;
  });
}

FSULINK_API int DEV_Control_Reply(long /*unused1*/, long /*unused2*/, long /*unused3*/,
                                  long /*unused4*/) {
  return 0;
}

// The count is the one seen under the registry lock, which is released before the host gets it.
FSULINK_API int ALL_DEV(void) {
  return fsulink::platform::guarded(
      "ALL_DEV", 0, [] { return fsulink::messages::ctiot::device_count_after_visit(); });
}

}  // extern "C"
