#pragma once
// The AC-monitor report: every device of the registry as an equipment object with its
// signals as points, named through the point catalogue and marked with the profile's
// type UUIDs, serialised as one JSON text and handed to a publish function. Only AC
// meters (device IDs beginning "16") and temperature sensors ("999") are reportable; a
// device of any other kind stops the whole report before anything is published.
#include <string_view>

#include "fsulink.h"
#include "messages/json_ptr.h"
#include "messages/log_entries.h"

namespace fsulink::ac_monitor {

// The failure result: no topic or no publish function, or a device of no reportable
// kind in the registry.
inline constexpr int kReportFailed = -1;

enum class DeviceKind { meter, sensor, not_reportable };

DeviceKind device_kind(std::string_view dev_id);

struct BuiltReport {
  messages::JsonPtr root;  // null when a device of no reportable kind stopped the report
  messages::LogEntries log;
};

// Walks the registry once, under its lock; the log is for writing once it is released.
BuiltReport build_report(const AC_MONITOR_PAR_T& params);

// The whole report: log, build, print, publish (under the session mutex of session, when
// one is given) and return the publish function's result, or kReportFailed.
int data_report(MQTT_OPTIONS* session, int* mqtt_socket, int qos, const char* topic,
                su_mqtt_publish_fn publish);

}  // namespace fsulink::ac_monitor
