// The exported session functions of the C interface: the body of the session thread,
// and the callbacks for a host that runs its own client with the plug-in's handling (the
// loss's and the delivery's run-log entries, an arrived message analysed at once). The
// plug-in's own session registers none of the callbacks.
#include <MQTTClient.h>

#include <chrono>
#include <string_view>

#include "fsulink.h"
#include "messages/downlink/downlink_analyser.h"
#include "mqtt/arrived_message.h"
#include "mqtt/paho_client.h"
#include "mqtt/publish.h"
#include "mqtt/session.h"
#include "mqtt/session_callbacks.h"
#include "mqtt/session_link.h"
#include "platform/boundary.h"
#include "platform/clock.h"
#include "platform/mutex_hold.h"

// A session with a record of its own, one pass a second, and every downlink served as
// soon as the library's thread has queued it.
extern "C" FSULINK_API void* APP_MQTT(void* record) {
  if (record == nullptr) return nullptr;
  using namespace fsulink;
  platform::Clock& clock = platform::system_clock();
  mqtt::Session* session = platform::guarded("APP_MQTT", static_cast<mqtt::Session*>(nullptr), [&] {
    // Never destroyed: the session runs for the life of the process.
    return new mqtt::Session(*static_cast<const MQTT_OPTIONS*>(record),
                             {clock, mqtt::paho_client_factory()});
  });
  if (session == nullptr) return nullptr;
  int64_t next_pass = clock.monotonic_ms() + std::chrono::milliseconds(mqtt::kPassPeriod).count();
  for (;;) {
    // A failure inside one pass or one downlink must not end the session.
    platform::guarded_void("APP_MQTT", [&] { session->run_once(next_pass); });
  }
}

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
