// The session's side of the library's callbacks. The library's thread only stores the
// state or copies the message into the session's queue; the session thread does the rest.
#include "mqtt/session_callbacks.h"

#include <MQTTClient.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "fsulink.h"
#include "logging/log_escape.h"
#include "messages/downlink/downlink_analyser.h"
#include "mqtt/publish.h"
#include "mqtt/session_link.h"
#include "mqtt/session_lock.h"
#include "mqtt/session_state_word.h"
#include "platform/boundary.h"
#include "records/health_counters.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "Create Mqtt";

}  // namespace

void report_connection_lost(MQTT_OPTIONS* session) {
  MyLog(1, "MQTTClient_connectionLost 1\r\n");
  if (session != nullptr) store_state(&session->mqtt_socket, MQ_STATE_LOST);
  MyLog(1, "MQTTClient_connectionLost 2\r\n");
  MyLog(1, "MQTTClient_connectionLost 3\r\n");
}

void report_delivery_complete() { MyLog(1, "deliveryComplete\r\n"); }

void log_arrival(const char* topic, int topic_length, const char* payload, int length) {
  const std::string shown_topic = logging::log_escaped(
      topic != nullptr ? std::string_view(topic, static_cast<size_t>(std::max(topic_length, 0)))
                       : std::string_view());
  const std::string shown_payload = logging::log_escaped(
      payload != nullptr ? std::string_view(payload, static_cast<size_t>(std::max(length, 0)))
                         : std::string_view());
  MyLog(1, "Callback:  message received on topic %s is %s.", shown_topic.c_str(),
        shown_payload.c_str());
}

void queue_arrival(DownlinkQueue& queue, const char* topic, int topic_length, const char* payload,
                   int length) {
  log_arrival(topic, topic_length, payload, length);
  const bool queued =
      queue.push(topic, static_cast<size_t>(topic_length), payload, static_cast<size_t>(length));
  records::set_gauge(records::Health::downlink_queue_depth, static_cast<int64_t>(queue.size()));
  if (!queued) {
    records::count(records::Health::commands_dropped);
    SULOG_WRITE(
        kTag, __LINE__, "downlink queue full, message on %s dropped (%d bytes)",
        logging::log_escaped(std::string_view(topic, static_cast<size_t>(topic_length))).c_str(),
        length);
  }
}

int serve_downlink(MQTT_OPTIONS* session, const Downlink& message) {
  return platform::guarded("serve_downlink", 0, [&] {
    return messages::analyse_downlink(session, std::string_view(message.topic),
                                      message.payload.data(),
                                      static_cast<int>(message.payload.size()), publish_topic);
  });
}

}  // namespace fsulink::mqtt

namespace {

// The message and its topic belong to the callback once it is called; they are released
// on every way out.
struct ArrivedMessage {
  char* topic;
  MQTTClient_message* message;
  ~ArrivedMessage() {
    if (message != nullptr) MQTTClient_freeMessage(&message);
    if (topic != nullptr) MQTTClient_free(topic);
  }
};

// The payload carries no terminator: its length bounds every read of it.
const char* payload_of(const MQTTClient_message* m) {
  return m != nullptr && m->payload != nullptr ? static_cast<const char*>(m->payload) : "";
}

int payload_length_of(const MQTTClient_message* m) {
  return m != nullptr && m->payload != nullptr && m->payloadlen > 0 ? m->payloadlen : 0;
}

// The library gives the topic's length only when it holds a zero byte.
int topic_length_of(const char* topic, int topic_len) {
  if (topic == nullptr) return 0;
  return topic_len > 0 ? topic_len : static_cast<int>(std::strlen(topic));
}

}  // namespace

extern "C" FSULINK_API void su_mqtt_connectionLost(void* context, char* /*cause*/) {
  fsulink::platform::guarded_void("su_mqtt_connectionLost", [&] {
    fsulink::mqtt::report_connection_lost(static_cast<MQTT_OPTIONS*>(context));
  });
}

// The session registers its own queueing callback with the library, never this one: this
// analyses on the calling thread, under the session mutex, and so must not be called on
// the library's thread, where an acknowledgment's publish can wait for itself.
extern "C" FSULINK_API int su_mqtt_messageArrived(void* context, char* topic, int topic_len,
                                                  void* message) {
  return fsulink::platform::guarded("su_mqtt_messageArrived", 1, [&] {
    using namespace fsulink;
    ArrivedMessage arrived{topic, static_cast<MQTTClient_message*>(message)};
    const MQTTClient_message* m = arrived.message;
    const char* payload = payload_of(m);
    const int length = payload_length_of(m);
    const int topic_length = topic_length_of(topic, topic_len);
    mqtt::log_arrival(topic, topic_length, payload, length);
    if (context != nullptr && topic != nullptr && m != nullptr) {
      auto* session = static_cast<MQTT_OPTIONS*>(context);
      mqtt::SessionLock lock(mqtt::is_session_record(session) ? mqtt::session_mutex()
                                                              : session->mutex);
      messages::analyse_downlink(session,
                                 std::string_view(topic, static_cast<size_t>(topic_length)),
                                 payload, length, mqtt::publish_topic);
    }
    return 1;
  });
}

extern "C" FSULINK_API void su_mqtt_deliveryComplete(void* /*context*/, int /*token*/) {
  fsulink::platform::guarded_void("su_mqtt_deliveryComplete",
                                  [] { fsulink::mqtt::report_delivery_complete(); });
}
