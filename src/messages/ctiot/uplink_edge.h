#pragma once
// What every ctiot uplink that the host calls does before it builds anything: refuse the
// arguments it cannot work with, and hold the session mutex of the record it was handed,
// so that its walk, its value texts and its publish never overlap the session's own
// uploads and downlink handling on the same client.
#include <chrono>

#include "fsulink.h"
#include "messages/publish_target.h"
#include "platform/mutex_hold.h"
#include "records/session_wait.h"

namespace fsulink::messages::ctiot {

inline constexpr char kPubInfoTag[] = "mq pub info";

// The arguments every uplink takes, as the caller passed them.
struct Uplink {
  const char* name;  // the operation's name, as its run-log entries carry it
  const char* device_id;
  const char* topic;
  PublishTarget to;
};

inline Uplink uplink(const char* name, const char* device_id, MQTT_OPTIONS* session,
                     int* mqtt_socket, int qos, const char* topic, su_mqtt_publish_fn publish) {
  PublishTarget to;
  to.session = session;
  to.state = mqtt_socket;
  to.qos = qos;
  to.publish = publish;
  return {name, device_id, topic, to};
}

// True when the call can go ahead. A null topic or publish function, or a null device ID
// where the message needs one, refuses the call with a run-log entry.
bool accepted(const Uplink& call, bool needs_device = true);

// Holds the session mutex of a record, for at most wait (the session wait by default); a
// null record has no mutex and counts as held. When the mutex does not come, the hold is
// not held and a run-log entry names the operation.
platform::MutexHold hold_session(MQTT_OPTIONS* session, const char* name,
                                 std::chrono::milliseconds wait = records::kSessionWait);

}  // namespace fsulink::messages::ctiot
