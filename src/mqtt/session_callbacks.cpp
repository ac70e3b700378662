// The callbacks that Paho runs on its own thread, with the session thread's record as
// context.
#include <MQTTClient.h>

#include "fsulink.h"
#include "mqtt/session_lock.h"
#include "mqtt/session_state_word.h"
#include "platform/boundary.h"

namespace {

// The message and its topic belong to the callback once it is called; they are released
// on every way out.
struct ArrivedMessage {
  char* topic;
  MQTTClient_message* message;
  ~ArrivedMessage() {
    if (message != nullptr) MQTTClient_freeMessage(&message);
    if (topic != nullptr) MQTTClient_free(topic);
  }
};

}  // namespace

extern "C" FSULINK_API void su_mqtt_connectionLost(void* context, char* /*cause*/) {
  fsulink::platform::guarded_void("su_mqtt_connectionLost", [&] {
    MyLog(1, "MQTTClient_connectionLost 1\r\n");
    if (context != nullptr) {
      fsulink::mqtt::store_state(&static_cast<MQTT_OPTIONS*>(context)->mqtt_socket, MQ_STATE_LOST);
    }
    MyLog(1, "MQTTClient_connectionLost 2\r\n");
    MyLog(1, "MQTTClient_connectionLost 3\r\n");
  });
}

extern "C" FSULINK_API int su_mqtt_messageArrived(void* context, char* topic, int /*topic_len*/,
                                                  void* message) {
  return fsulink::platform::guarded("su_mqtt_messageArrived", 1, [&] {
    ArrivedMessage arrived{topic, static_cast<MQTTClient_message*>(message)};
    const MQTTClient_message* m = arrived.message;
    // The payload carries no terminator: its length bounds every read of it.
    const char* payload =
        m != nullptr && m->payload != nullptr ? static_cast<const char*>(m->payload) : "";
    int length = m != nullptr && m->payload != nullptr && m->payloadlen > 0 ? m->payloadlen : 0;
    MyLog(1, "Callback:  message received on topic %s is %.*s.", topic != nullptr ? topic : "",
          length, payload);
    if (context != nullptr && topic != nullptr && m != nullptr) {
      auto* session = static_cast<MQTT_OPTIONS*>(context);
      fsulink::mqtt::SessionLock lock(session->mutex);
      MQ_SUB_INFO_ANAYLES(session, topic, payload, length);
    }
    return 1;
  });
}

extern "C" FSULINK_API void su_mqtt_deliveryComplete(void* /*context*/, int /*token*/) {
  fsulink::platform::guarded_void("su_mqtt_deliveryComplete",
                                  [] { MyLog(1, "deliveryComplete\r\n"); });
}
