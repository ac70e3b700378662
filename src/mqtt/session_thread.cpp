// The body of the session thread: its own copy of the session record, one pass a second,
// for the life of the process.
#include <chrono>

#include "fsulink.h"
#include "messages/data_point_upload.h"
#include "mqtt/paho_client.h"
#include "mqtt/session_state.h"
#include "platform/boundary.h"
#include "platform/clock.h"

extern "C" FSULINK_API void* APP_MQTT(void* record) {
  if (record == nullptr) return nullptr;
  using namespace fsulink;
  platform::Clock& clock = platform::system_clock();
  mqtt::Session* session = platform::guarded("APP_MQTT", static_cast<mqtt::Session*>(nullptr), [&] {
    // The thread's uploads reuse their signal objects from one period to the next.
    auto* kept = new messages::SignalObjectPool;
    auto upload = [kept](const char*, MQTT_OPTIONS* s, int* state, int qos, const char* topic,
                         su_mqtt_publish_fn publish) {
      return messages::upload_all(s, state, qos, topic, publish, kept);
    };
    // Never destroyed: the library's callbacks hold the record copy as their context.
    return new mqtt::Session(*static_cast<const MQTT_OPTIONS*>(record), mqtt_options,
                             {clock, mqtt::paho_client_factory(), su_mqtt_publish_topic, upload});
  });
  if (session == nullptr) return nullptr;
  for (;;) {
    clock.sleep_for(std::chrono::seconds(1));
    // A failure inside one pass must not end the session.
    platform::guarded_void("APP_MQTT", [&] { session->tick(); });
  }
}
