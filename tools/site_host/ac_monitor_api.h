#pragma once
#include <optional>
#include <string>

#include "fsulink.h"
#include "site_host/host_output.h"
#include "site_host/plugin_session.h"

namespace site_host {

// The AC-monitor profile's operations, resolved from the library already loaded.
struct AcMonitorApi {
  void (*init)() = nullptr;
  int (*report)(MQTT_OPTIONS*, int*, int, const char*, su_mqtt_publish_fn) = nullptr;
  PluginSession session;
  AC_MONITOR_PAR_T* params = nullptr;
};

// Finds the profile's operations, its parameters and the plug-in's session in the
// library loaded from path; nullopt, said on output, when one is missing.
std::optional<AcMonitorApi> load_ac_monitor(const std::string& path, HostOutput& output);

}  // namespace site_host
