#include "site_host/plugin_session.h"

#include "site_host/library_symbol.h"

namespace site_host {

std::optional<PluginSession> load_plugin_session(void* library, HostOutput& output) {
  PluginSession session;
  bool ok = resolve(library, "mqtt_options", session.record, output);
  ok = resolve(library, "su_mqtt_publish_topic", session.publish, output) && ok;
  if (!ok) return std::nullopt;
  return session;
}

}  // namespace site_host
