#pragma once
// The one publish function, behind the exported su_mqtt_publish_topic.
#include "fsulink.h"

namespace fsulink::mqtt {

inline constexpr int kNotConnected = -3;

// A record of the plug-in's session (the global record or the session's own) publishes
// through the live session's client, under the session mutex, and its state word is the
// live session's: handed the global record's state word, the live one stands in for it.
// Nothing is sent (kNotConnected) while no session runs, no client is up, the state is
// not connected, or the mutex stays busy for the uplinks' wait. Any other record is the
// caller's own: published through the handle in its client field, as the record holds it.
// A refusal by the library marks the state word it used for reconnection.
int publish_topic(MQTT_OPTIONS* session, int* mqtt_socket, int qos, const char* topic,
                  const char* payload, int length);

// The same for the session's own record, and token receives what the client reports to
// delivery_complete once the broker has the message (0: nothing will be reported).
int publish_tracked(MQTT_OPTIONS* session, int qos, const char* topic, const char* payload,
                    int length, int* token);

// Publishes through a raw handle of the library, retained flag 0, without state or log
// (su_mqtt_publish).
int publish_handle(void* client, int qos, const char* topic, const char* payload, int length);

}  // namespace fsulink::mqtt
