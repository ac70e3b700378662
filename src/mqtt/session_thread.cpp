// The body of the session thread: a session with a record of its own, one pass a second,
// and every downlink served as soon as the library's thread has queued it.
#include <chrono>

#include "fsulink.h"
#include "mqtt/paho_client.h"
#include "mqtt/session.h"
#include "platform/boundary.h"
#include "platform/clock.h"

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
