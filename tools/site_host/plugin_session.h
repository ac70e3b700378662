#pragma once
#include <optional>

#include "fsulink.h"
#include "site_host/host_output.h"

namespace site_host {

// The plug-in's session as a host reaches it, resolved from the library already loaded:
// the exported mqtt_options record and the plug-in's su_mqtt_publish_topic.
struct PluginSession {
  MQTT_OPTIONS* record = nullptr;
  su_mqtt_publish_fn publish = nullptr;
};

std::optional<PluginSession> load_plugin_session(void* library, HostOutput& output);

}  // namespace site_host
