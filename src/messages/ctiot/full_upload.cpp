// The full property upload: every signal of the named device. It reads no flag and
// clears nothing.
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

// Builds one JSON message from registry records, then publishes it and returns the publish result.
// The exported function bundles its arguments and runs full_upload inside guarded. full_upload
// takes the session hold first and keeps it until the publish has returned; the registry lock is
// nested inside and covers only build_locked.
constexpr char kName[] = "DEV_property_upload_ALL";
constexpr char kDeviceId[] = "deviceId";
constexpr char kIsSubDevice[] = "isSubDevice";
constexpr char kIsFull[] = "isFull";
constexpr char kProperties[] = "properties";
constexpr int kFailed = -1;

JsonPtr build_locked(std::string_view dev_id, int64_t now, CallOutput& out) {
  const int n = registry::device_count_locked();
  // Says whether the registry holds sub-devices, not whether this one is one.
  JsonPtr msg = json_new_object();
  json_add_new(msg.get(), kDeviceId, json_new_string(dev_id));
  // One registered device gives 0, three give 1, whichever of them dev_id names.
  json_add_new(msg.get(), kIsSubDevice, json_checked(json_object_new_int(n > 1 ? 1 : 0)));
  json_add_new(msg.get(), kIsFull, json_checked(json_object_new_int(1)));
  add_timestamp(msg.get(), now);

  const int index = registry::device_index_locked(dev_id);
  const DevListNode* dev = registry::device_at_locked(index);
  // When the lookup yields no record, count is 0 and the message still goes out, with an empty
  // properties array.
  const int count = dev != nullptr ? signal_count_locked(*dev) : 0;
  out.line("D_index=%d\r\n", index);
  out.line("dev_signal_depth=%d\r\n", count);
  out.entry(kPubInfoTag, __LINE__, "%s", kName);
  ValueTexts texts;
  // The size is only an initial capacity, kept at 1 or more. The length grows with each append, so
  // a null signal is skipped without leaving a gap.
  JsonPtr properties = json_checked(json_object_new_array_ext(count > 0 ? count : 1));
  for (int i = 0; i < count; ++i) {
    const SignalListNode* sig = registry::signal_at_locked(index, i);
    if (sig != nullptr) json_append(properties.get(), property_entry_locked(*sig, texts));
  }
  json_add_new(msg.get(), kProperties, std::move(properties));
  out.entry(kPubInfoTag, __LINE__, "%s issubdev=%d", kName, n);
  return msg;
}

int full_upload(const Uplink& call) {
  if (!accepted(call)) return kFailed;
  const platform::MutexHold session = hold_session(call.to.session, call.name);
  if (!session.held()) return kFailed;
  // Read after the wait for the session, so the timestamp does not age while another call holds
  // it.
  const int64_t now = now_seconds();
  CallOutput out;
  JsonPtr msg;
  {
    registry::Lock lock;
    msg = build_locked(call.device_id, now, out);
  }
  // The queued lines must be written with the registry lock released, hence the block above.
  out.flush();
  const int rc = show_and_send(msg.get(), call.topic, call.to);
  SULOG_WRITE(kPubInfoTag, __LINE__, "%s", kName);
  return rc;
}

}  // namespace

}  // namespace fsulink::messages::ctiot

extern "C" FSULINK_API int DEV_property_upload_ALL(const char* device_id, MQTT_OPTIONS* session,
                                                   int* mqtt_socket, int qos, const char* topic,
                                                   su_mqtt_publish_fn publish) {
  using namespace fsulink::messages::ctiot;
  return fsulink::platform::guarded(kName, kFailed, [&] {
    return full_upload(uplink(kName, device_id, session, mqtt_socket, qos, topic, publish));
  });
}
