// The exported callbacks of the C interface, for a host that runs its own client with the
// plug-in's handling: the loss's and the delivery's run-log entries, and an arrived
// message analysed at once. The plug-in's own session registers none of them.
#include <MQTTClient.h>

#include <string_view>

#include "fsulink.h"
#include "messages/downlink/downlink_analyser.h"
#include "mqtt/arrived_message.h"
#include "mqtt/publish.h"
#include "mqtt/session_callbacks.h"
#include "mqtt/session_link.h"
#include "platform/boundary.h"
#include "platform/mutex_hold.h"

extern "C" FSULINK_API void su_mqtt_connectionLost(void* context, char* /*cause*/) {
  fsulink::platform::guarded_void("su_mqtt_connectionLost", [&] {
    fsulink::mqtt::report_connection_lost(static_cast<MQTT_OPTIONS*>(context));
  });
}

// The session registers its own queueing callback with the library, never this one: this
// analyses on the calling thread, under the session mutex, and so must not be called on
// the library's thread, where an acknowledgment's publish can wait for itself.
extern "C" FSULINK_API int su_mqtt_messageArrived(void* context, char* topic, int topic_len,
                                                  void* message) {
  return fsulink::platform::guarded("su_mqtt_messageArrived", 1, [&] {
    using namespace fsulink;
    const mqtt::ArrivedMessage arrived(topic, topic_len, static_cast<MQTTClient_message*>(message));
    const char* payload = arrived.payload();
    const int length = arrived.payload_length();
    const int topic_length = arrived.topic_length();
    mqtt::log_arrival(topic, topic_length, payload, length);
    if (context != nullptr && arrived.whole()) {
      auto* session = static_cast<MQTT_OPTIONS*>(context);
      platform::MutexHold lock(mqtt::is_session_record(session) ? &mqtt::session_mutex()
                                                                : &session->mutex);
      messages::analyse_downlink(session,
                                 std::string_view(topic, static_cast<size_t>(topic_length)),
                                 payload, length, mqtt::publish_topic);
    }
    return 1;
  });
}

extern "C" FSULINK_API void su_mqtt_deliveryComplete(void* /*context*/, int /*token*/) {
  fsulink::platform::guarded_void("su_mqtt_deliveryComplete",
                                  [] { fsulink::mqtt::report_delivery_complete(); });
}
