#pragma once
// The publish paths: the session's, which code inside the plug-in takes through an
// explicit handle, and the exported su_mqtt_publish_topic, which maps the record a host
// hands it to a path.
#include "fsulink.h"
#include "mqtt/mqtt_client.h"

namespace fsulink::mqtt {

// What the exported publish returns when nothing was sent because the session is not
// connected; otherwise it returns the library's code.
inline constexpr int kNotConnected = -3;

// What a publish through the session's handle came to.
enum class PublishResult {
  sent,           // the library has the message
  not_connected,  // nothing sent: not connected, no client, or the mutex stayed busy
  refused,        // the library refused it; the state word is marked for reconnection
};

// The running session as a publish goes through it: the record the run log shows, the
// state word the publish reads and marks, and the client that sends (null between
// clients, read as not connected).
struct SessionHandle {
  const MQTT_OPTIONS* record = nullptr;
  int* state_word = nullptr;
  MqttClient* client = nullptr;
};

// Publishes through the session, under the session mutex (taken here, re-entered by the
// session thread, which holds it already for its uploads and replies); token receives
// what the client reports to delivery_complete once the broker has the message (0:
// nothing will be reported).
PublishResult publish_session(const SessionHandle& session, int qos, const char* topic,
                              const char* payload, int length, int* token);

// The exported publish. The exported record, and the record the session works on (the
// context of the analyser and the reply builders), publish through the running session;
// handed the exported record's state word, the session's stands in for it. Any other
// record is the caller's own: published through the handle in its client field, as the
// record holds it, with the state word the caller gives.
int publish_topic(MQTT_OPTIONS* record, int* mqtt_socket, int qos, const char* topic,
                  const char* payload, int length);

// Publishes through a raw handle of the library, retained flag 0, without state or log
// (su_mqtt_publish).
int publish_handle(void* client, int qos, const char* topic, const char* payload, int length);

}  // namespace fsulink::mqtt
