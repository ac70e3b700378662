#include "logging/heartbeat.h"

#include "fsulink.h"
#include "platform/paths.h"

namespace fsulink::logging {

void write_heartbeat() {
  mqtt_Write_File_DATA(platform::system_path("/tmp/norl_mqtt_file_hb").c_str(), "mqtt_run");
}

}  // namespace fsulink::logging
