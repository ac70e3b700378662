#pragma once
// How the exported publish, handed a record by a host or a reply builder, finds the
// session that runs. The host reaches the plug-in's session only through the exported
// record, while the session works on the record it owns; a publish handed either goes to
// the running session's client and state word. Code inside the plug-in never comes this
// way: it publishes through the session's handle. Everything here is read and written
// under the one session mutex, that of the exported record.
#include <pthread.h>

#include "fsulink.h"
#include "mqtt/mqtt_client.h"

namespace fsulink::mqtt {

// The one session mutex of the process, the exported record's (recursive).
pthread_mutex_t& session_mutex();

// True for the exported record and for the linked session's own record: the records whose
// publishes go through the running session. Needs no lock.
bool is_session_record(const MQTT_OPTIONS* record);

// Under the session mutex. A process runs one session: linking another replaces it.
void link_session(MQTT_OPTIONS* record);
void unlink_session(const MQTT_OPTIONS* record);  // only while record is the linked one
void link_client(MqttClient* client);             // null while the session has no client

struct LinkedSession {
  MQTT_OPTIONS* record = nullptr;  // the session's own record; null when none runs
  MqttClient* client = nullptr;    // its client; null between clients
};

// Under the session mutex: the session, with its current client.
LinkedSession linked_session();

}  // namespace fsulink::mqtt
