#include "site_host/host_extras.h"

#include <utility>

namespace site_host {

std::optional<HostExtras> start_extras(const Options& options, HostOutput& output) {
  HostExtras extras;
  if (!options.ac_monitor_topic.empty()) {
    extras.reporter = start_ac_monitor(options.library, options.ac_monitor_topic, output);
    if (!extras.reporter) return std::nullopt;
  }
  if (options.ctiot_uplinks) {
    std::optional<AlarmUplinks> uplinks = load_alarm_uplinks(options.library, output);
    if (!uplinks) return std::nullopt;
    extras.alarm_uplinks = std::make_unique<AlarmUplinks>(std::move(*uplinks));
  }
  return extras;
}

}  // namespace site_host
