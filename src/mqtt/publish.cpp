#include "mqtt/publish.h"

#include <MQTTClient.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "logging/payload_excerpt.h"
#include "mqtt/session_link.h"
#include "mqtt/session_state_word.h"
#include "platform/boundary.h"
#include "platform/mutex_hold.h"
#include "records/health_counters.h"
#include "records/session_wait.h"

namespace fsulink::mqtt {

namespace {

constexpr char kPublishTag[] = "su_mqtt_publish_topic";
constexpr int kPublishLogLine = 1;
constexpr char kStateEntry[] = "*mqtt_socket=%d\r\n";
constexpr char kClientEntry[] = "c=%lx %lx\r\n";
constexpr char kRefusedEntry[] = "mqtt %s pub err ,reconnect";
constexpr char kMessageEntry[] = "topic=%s,payload=%.*s%s";
constexpr char kBusyEntry[] = "session mutex not free within %ld ms, %s not published";

// The log shows the payload up to its first zero byte, and never past its length
// (frames carry no terminator).
int printable_length(const char* payload, int length) {
  if (payload == nullptr || length <= 0) return 0;
  const void* zero = std::memchr(payload, '\0', static_cast<size_t>(length));
  return zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - payload) : length;
}

unsigned long shown_address(const void* p) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// What one publish goes through: the state word it reads and marks, and the call that
// hands the message to the library.
template <typename Send>
int publish_checked(MQTT_OPTIONS* session, int* state_word, const void* handle, const char* topic,
                    const char* payload, int length, Send&& send) {
  const int state = state_word != nullptr ? load_state(state_word) : MQ_STATE_DISCONNECTED;
  SULOG_WRITE(kPublishTag, kPublishLogLine, kStateEntry, state);
  if (state != MQ_STATE_CONNECTED || session == nullptr || topic == nullptr) return kNotConnected;
  SULOG_WRITE(kPublishTag, kPublishLogLine, kClientEntry, shown_address(session),
              shown_address(handle));
  const int rc = send();
  if (rc == 0) records::count(records::Health::bytes_published, length);
  if (rc != 0) {
    MyLog(1, kRefusedEntry, topic);
    // Only the connection this publish saw is marked: once the loss was reported or the
    // session loop has begun to tear down, a 2 written now would cost a second reconnect.
    replace_state(state_word, MQ_STATE_CONNECTED, MQ_STATE_RECONNECT);
  }
  const logging::PayloadExcerpt shown =
      logging::payload_excerpt(payload, static_cast<size_t>(printable_length(payload, length)),
                               static_cast<size_t>(length < 0 ? 0 : length));
  SULOG_WRITE(kPublishTag, kPublishLogLine, kMessageEntry, topic, shown.shown,
              payload != nullptr ? payload : "", shown.suffix);
  return rc;
}

}  // namespace

int publish_handle(void* client, int qos, const char* topic, const char* payload, int length) {
  if (client == nullptr || topic == nullptr || length < 0 || (payload == nullptr && length > 0)) {
    return MQTTCLIENT_NULL_PARAMETER;
  }
  MQTTClient_deliveryToken token = 0;
  return MQTTClient_publish(client, topic, length, payload, qos, 0, &token);
}

namespace {

// Under the session mutex the client cannot be torn down: the session unlinks it under
// the mutex before it destroys it. The library's thread never publishes (it only queues),
// so holding the mutex here never waits for that thread.
int publish_live(MQTT_OPTIONS* session, int* mqtt_socket, int qos, const char* topic,
                 const char* payload, int length, int* token) {
  // Re-entered (the mutex is recursive) when the session thread publishes its own upload,
  // replies and kept frames: it holds the mutex already.
  const platform::MutexHold hold(&session_mutex(), records::kSessionWait);
  if (!hold.held()) {
    SULOG_WRITE(kPublishTag, kPublishLogLine, kBusyEntry,
                static_cast<long>(records::kSessionWait.count()),
                topic != nullptr ? topic : "(no topic)");
    return kNotConnected;
  }
  const LiveSession live = live_session();
  int* state_word = mqtt_socket;
  if (session == &mqtt_options && mqtt_socket == &mqtt_options.mqtt_socket) {
    state_word = live.record != nullptr ? &live.record->mqtt_socket : nullptr;
  }
  if (live.client == nullptr) state_word = nullptr;  // read as not connected
  const void* handle = live.record != nullptr ? live.record->client : nullptr;
  return publish_checked(session, state_word, handle, topic, payload, length, [&] {
    return live.client->publish_tracked(topic, payload, length, qos, token);
  });
}

int publish_own_record(MQTT_OPTIONS* session, int* mqtt_socket, int qos, const char* topic,
                       const char* payload, int length) {
  void* handle = session != nullptr ? session->client : nullptr;
  return publish_checked(session, mqtt_socket, handle, topic, payload, length,
                         [&] { return publish_handle(handle, qos, topic, payload, length); });
}

}  // namespace

int publish_tracked(MQTT_OPTIONS* session, int qos, const char* topic, const char* payload,
                    int length, int* token) {
  *token = 0;
  if (!is_session_record(session)) return kNotConnected;
  return publish_live(session, &session->mqtt_socket, qos, topic, payload, length, token);
}

int publish_topic(MQTT_OPTIONS* session, int* mqtt_socket, int qos, const char* topic,
                  const char* payload, int length) {
  if (is_session_record(session)) {
    int token = 0;
    return publish_live(session, mqtt_socket, qos, topic, payload, length, &token);
  }
  return publish_own_record(session, mqtt_socket, qos, topic, payload, length);
}

}  // namespace fsulink::mqtt

extern "C" FSULINK_API int su_mqtt_publish_topic(MQTT_OPTIONS* session, int* mqtt_socket, int qos,
                                                 const char* topic, const char* payload,
                                                 int length) {
  return fsulink::platform::guarded("su_mqtt_publish_topic", -1, [&] {
    return fsulink::mqtt::publish_topic(session, mqtt_socket, qos, topic, payload, length);
  });
}

extern "C" FSULINK_API int su_mqtt_publish(void* client, int qos, const char* topic,
                                           const char* payload, int length) {
  return fsulink::mqtt::publish_handle(client, qos, topic, payload, length);
}

extern "C" FSULINK_API int mq_t(long /*unused*/) { return 0; }
