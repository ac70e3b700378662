#pragma once
// Where a message builder sends what it built: the session record, its state word, its
// QoS and the publish function, handed on together as every builder receives them.
#include "fsulink.h"

namespace fsulink::messages {

struct PublishTarget {
  MQTT_OPTIONS* session = nullptr;
  int* state = nullptr;
  int qos = 1;
  su_mqtt_publish_fn publish = nullptr;

  int send(const char* topic, const char* payload, int length) const {
    if (publish == nullptr || topic == nullptr) return -1;
    return publish(session, state, qos, topic, payload, length);
  }
};

// Without a session record there is no state word: the publish function then sees a
// session that is not connected.
inline PublishTarget target_of(MQTT_OPTIONS* session, su_mqtt_publish_fn publish) {
  PublishTarget t;
  t.session = session;
  t.publish = publish;
  if (session != nullptr) {
    t.state = &session->mqtt_socket;
    t.qos = session->qos;
  }
  return t;
}

}  // namespace fsulink::messages
