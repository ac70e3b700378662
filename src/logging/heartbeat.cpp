/*
 * Adds one fixed marker per call and drops the append's result code.
 */
#include "logging/heartbeat.h"

#include "logging/file_append.h"
#include "platform/paths.h"

namespace fsulink::logging {

void write_heartbeat() {
  append_to_file(platform::system_path("/tmp/norl_mqtt_file_hb").c_str(), "mqtt_run");
}

}  // namespace fsulink::logging
