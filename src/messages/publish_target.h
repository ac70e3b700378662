#pragma once
// Where a message builder sends what it built: the session record, its state word, its
// QoS and the publish function, handed on together as every builder receives them.
#include "fsulink.h"

namespace fsulink::messages {

// Where the answers to the cloud's requests go when the session serves them: the session
// keeps each one until the broker has it, also through a lost link.
class ReplySink {
 public:
  // 0 once the reply is the sink's to deliver.
  virtual int send_reply(const char* topic, const char* payload, int length, int qos) = 0;

 protected:
  ~ReplySink() = default;
};

struct PublishTarget {
  MQTT_OPTIONS* session = nullptr;
  int* state = nullptr;
  int qos = 1;
  su_mqtt_publish_fn publish = nullptr;
  ReplySink* replies = nullptr;  // when set, everything sent goes there instead

  int send(const char* topic, const char* payload, int length) const {
    if (topic == nullptr) return -1;
    if (replies != nullptr) return replies->send_reply(topic, payload, length, qos);
    if (publish == nullptr) return -1;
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
