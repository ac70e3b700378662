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

// What a publish came to, and the code the exported publish returns for it.
struct Published {
  PublishResult result;
  int rc;
};

constexpr Published kNothingSent{PublishResult::not_connected, kNotConnected};

// What one publish goes through: the state word it reads and marks, and the call that
// hands the message to the library.
template <typename Send>
Published publish_checked(const MQTT_OPTIONS* record, int* state_word, const void* handle,
                          const char* topic, const char* payload, int length, Send&& send) {
  const int state = state_word != nullptr ? load_state(state_word) : MQ_STATE_DISCONNECTED;
  SULOG_WRITE(kPublishTag, kPublishLogLine, kStateEntry, state);
  if (state != MQ_STATE_CONNECTED || record == nullptr || topic == nullptr) return kNothingSent;
  SULOG_WRITE(kPublishTag, kPublishLogLine, kClientEntry, shown_address(record),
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
  return {rc == 0 ? PublishResult::sent : PublishResult::refused, rc};
}

// Under the session mutex the client cannot be torn down: the session unlinks it under
// the mutex before it destroys it. The library's thread never publishes (it only queues),
// so holding the mutex here never waits for that thread.
platform::MutexHold hold_for_publish(const char* topic) {
  platform::MutexHold hold(&session_mutex(), records::kSessionWait);
  if (!hold.held()) {
    SULOG_WRITE(kPublishTag, kPublishLogLine, kBusyEntry,
                static_cast<long>(records::kSessionWait.count()),
                topic != nullptr ? topic : "(no topic)");
  }
  return hold;
}

// Under the session mutex.
Published publish_held(const SessionHandle& session, int qos, const char* topic,
                       const char* payload, int length, int* token) {
  int* state_word = session.client != nullptr ? session.state_word : nullptr;
  const void* handle = session.client != nullptr ? session.client->handle() : nullptr;
  return publish_checked(session.record, state_word, handle, topic, payload, length, [&] {
    return session.client->publish_tracked(topic, payload, length, qos, token);
  });
}

// The running session as a host's publish handed this record and state word reaches it;
// the client stays null while none runs.
SessionHandle linked_handle(MQTT_OPTIONS* record, int* mqtt_socket) {
  const LinkedSession linked = linked_session();
  SessionHandle handle{record, mqtt_socket, linked.client};
  if (record == &mqtt_options && mqtt_socket == &mqtt_options.mqtt_socket) {
    handle.state_word = linked.record != nullptr ? &linked.record->mqtt_socket : nullptr;
  }
  return handle;
}

Published publish_own_record(MQTT_OPTIONS* record, int* mqtt_socket, int qos, const char* topic,
                             const char* payload, int length) {
  void* handle = record != nullptr ? record->client : nullptr;
  return publish_checked(record, mqtt_socket, handle, topic, payload, length,
                         [&] { return publish_handle(handle, qos, topic, payload, length); });
}

}  // namespace

int publish_handle(void* client, int qos, const char* topic, const char* payload, int length) {
  if (client == nullptr || topic == nullptr || length < 0 || (payload == nullptr && length > 0)) {
    return MQTTCLIENT_NULL_PARAMETER;
  }
  MQTTClient_deliveryToken token = 0;
  return MQTTClient_publish(client, topic, length, payload, qos, 0, &token);
}

PublishResult publish_session(const SessionHandle& session, int qos, const char* topic,
                              const char* payload, int length, int* token) {
  *token = 0;
  const platform::MutexHold hold = hold_for_publish(topic);
  if (!hold.held()) return PublishResult::not_connected;
  return publish_held(session, qos, topic, payload, length, token).result;
}

int publish_topic(MQTT_OPTIONS* record, int* mqtt_socket, int qos, const char* topic,
                  const char* payload, int length) {
  if (!is_session_record(record)) {
    return publish_own_record(record, mqtt_socket, qos, topic, payload, length).rc;
  }
  const platform::MutexHold hold = hold_for_publish(topic);
  if (!hold.held()) return kNotConnected;
  int token = 0;
  return publish_held(linked_handle(record, mqtt_socket), qos, topic, payload, length, &token).rc;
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
