#include <MQTTClient.h>

#include <cstring>

#include "fsulink.h"
#include "logging/payload_excerpt.h"
#include "mqtt/session_state_word.h"
#include "platform/boundary.h"
#include "records/health_counters.h"

namespace {

constexpr char kPublishTag[] = "su_mqtt_publish_topic";
constexpr int kPublishLogLine = 1;
constexpr char kStateEntry[] = "*mqtt_socket=%d\r\n";
constexpr char kClientEntry[] = "c=%lx %lx\r\n";
constexpr char kRefusedEntry[] = "mqtt %s pub err ,reconnect";
constexpr char kMessageEntry[] = "topic=%s,payload=%.*s%s";
constexpr int kNotConnected = -3;

// The log shows the payload up to its first zero byte, and never past its length
// (frames carry no terminator).
int printable_length(const char* payload, int length) {
  if (payload == nullptr || length <= 0) return 0;
  const void* zero = std::memchr(payload, '\0', static_cast<size_t>(length));
  return zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - payload) : length;
}

}  // namespace

extern "C" FSULINK_API int su_mqtt_publish_topic(MQTT_OPTIONS* session, int* mqtt_socket, int qos,
                                                 const char* topic, const char* payload,
                                                 int length) {
  return fsulink::platform::guarded(kPublishTag, -1, [&] {
    using fsulink::mqtt::load_state;
    int state = mqtt_socket != nullptr ? load_state(mqtt_socket) : MQ_STATE_DISCONNECTED;
    SULOG_WRITE(kPublishTag, kPublishLogLine, kStateEntry, state);
    if (state != MQ_STATE_CONNECTED || session == nullptr || topic == nullptr) {
      return kNotConnected;
    }
    SULOG_WRITE(kPublishTag, kPublishLogLine, kClientEntry,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(session)),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(session->client)));
    int rc = su_mqtt_publish(session->client, qos, topic, payload, length);
    if (rc == 0) fsulink::records::count(fsulink::records::Health::bytes_published, length);
    if (rc != 0) {
      MyLog(1, kRefusedEntry, topic);
      // Only the connection this publish saw is marked: once the loss was reported or the
      // session loop has begun to tear down, a 2 written now would cost a second reconnect.
      fsulink::mqtt::replace_state(mqtt_socket, MQ_STATE_CONNECTED, MQ_STATE_RECONNECT);
    }
    const fsulink::logging::PayloadExcerpt shown = fsulink::logging::payload_excerpt(
        payload, static_cast<size_t>(printable_length(payload, length)),
        static_cast<size_t>(length < 0 ? 0 : length));
    SULOG_WRITE(kPublishTag, kPublishLogLine, kMessageEntry, topic, shown.shown,
                payload != nullptr ? payload : "", shown.suffix);
    return rc;
  });
}

extern "C" FSULINK_API int su_mqtt_publish(void* client, int qos, const char* topic,
                                           const char* payload, int length) {
  if (client == nullptr || topic == nullptr || length < 0 || (payload == nullptr && length > 0)) {
    return MQTTCLIENT_NULL_PARAMETER;
  }
  MQTTClient_deliveryToken token = 0;
  return MQTTClient_publish(client, topic, length, payload, qos, 0, &token);
}

extern "C" FSULINK_API int mq_t(long /*unused*/) { return 0; }
