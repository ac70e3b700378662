#pragma once
// What every ctiot uplink that the host calls does before it builds anything: refuse the
// arguments it cannot work with, and hold the session mutex of the record it was handed,
// so that its walk, its value texts and its publish never overlap the session's own
// uploads and downlink handling on the same client.
#include <chrono>

#include "fsulink.h"
#include "messages/publish_target.h"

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

// How long an uplink waits for the session mutex before it gives up. The session holds
// the mutex for one upload or one downlink at a time; a wait this long means the mutex
// will not come. The session mutex of the global record is recursive, so a call from
// inside the set-point callback (on the session thread, under that mutex) goes ahead at
// once; a record of the host's own with a plain mutex held by the caller times out.
inline constexpr std::chrono::milliseconds kSessionWait{10000};

// Holds the session mutex of a record for its lifetime. A null record has no mutex:
// nothing is held and held() is true. When the mutex does not come within wait, held()
// is false and a run-log entry names the operation.
class SessionHold {
 public:
  SessionHold(MQTT_OPTIONS* session, const char* name,
              std::chrono::milliseconds wait = kSessionWait);
  ~SessionHold();
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;
  bool held() const { return held_; }

 private:
  pthread_mutex_t* mutex_ = nullptr;
  bool held_ = false;
};

}  // namespace fsulink::messages::ctiot
