#pragma once
// How a publish handed a session record finds the session that runs. The host reaches
// the plug-in's session only through the exported global record, while the session
// thread works on its own copy; a publish handed either goes to the live session's
// client and state word. Everything here is read and written under the one session
// mutex, that of the global record.
#include <pthread.h>

#include "fsulink.h"
#include "mqtt/mqtt_client.h"

namespace fsulink::mqtt {

// The one session mutex of the process (recursive; see the global record).
pthread_mutex_t& session_mutex();

// True for the global record and for the linked session's own record: the records whose
// publishes go through the live session. Needs no lock.
bool is_session_record(const MQTT_OPTIONS* record);

// Under the session mutex. A process runs one session: linking another replaces it.
void link_session(MQTT_OPTIONS* record);
void unlink_session(const MQTT_OPTIONS* record);  // only while record is the linked one
void link_client(MqttClient* client);             // null while the session has no client

struct LiveSession {
  MQTT_OPTIONS* record = nullptr;  // the session's own record; null when none runs
  MqttClient* client = nullptr;    // its client; null between clients
};

// Under the session mutex: the session, with its current client.
LiveSession live_session();

}  // namespace fsulink::mqtt
