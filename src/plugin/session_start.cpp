// The exported session launcher: the launcher of mqtt/ with the session thread started
// here, where every thread of the plug-in starts.
#include <pthread.h>

#include "fsulink.h"
#include "mqtt/session_launcher.h"
#include "platform/boundary.h"
#include "plugin/thread_start.h"

namespace {

// The session thread APP_MQTT, with default attributes, on the filled record.
bool start_session_thread(MQTT_OPTIONS* record) {
  static auto* handle = new pthread_t{};
  return fsulink::plugin::start_thread(*handle, APP_MQTT, "APP_MQTT", record);
}

}  // namespace

extern "C" FSULINK_API int su_mqtt_dev_update(void) {
  return fsulink::platform::guarded(
      "su_mqtt_dev_update", 0, [] { return fsulink::mqtt::launch_session(start_session_thread); });
}
