#pragma once
// When an alarm (an event-kind signal) changes, the host sends the plug-in's ctiot
// change upload and changed-events upload for the main device, through the plug-in's
// own session: the record handed over is the exported mqtt_options with the address of
// its state word, and the publish function the plug-in's su_mqtt_publish_topic. The
// builders hold the session mutex while they build and publish, so they never overlap
// the session's uploads and command handling; before the session is connected they
// publish nothing and return -3.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fsulink.h"
#include "site_host/host_output.h"
#include "site_host/plugin_session.h"
#include "site_host/reading.h"

namespace site_host {

using UplinkFn = int (*)(const char*, MQTT_OPTIONS*, int*, int, const char*, su_mqtt_publish_fn);

class AlarmUplinks {
 public:
  AlarmUplinks(UplinkFn change_upload, UplinkFn event_upload, PluginSession session,
               HostOutput& output)
      : change_upload_(change_upload),
        event_upload_(event_upload),
        session_(session),
        output_(output) {}

  // Sends both uplinks when an event-kind signal changed since the last readings.
  void on_readings(const std::vector<Reading>& readings);

 private:
  std::string topic(const char* format) const;

  UplinkFn change_upload_;
  UplinkFn event_upload_;
  PluginSession session_;
  HostOutput& output_;
  std::map<std::string, std::string> last_;
};

// Resolves the two uplinks and the plug-in's session in the loaded library.
std::optional<AlarmUplinks> load_alarm_uplinks(const std::string& library_path, HostOutput& output);

}  // namespace site_host
