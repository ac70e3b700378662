#pragma once
#include <memory>
#include <optional>

#include "site_host/ac_monitor_reporter.h"
#include "site_host/alarm_uplinks.h"
#include "site_host/host_options.h"
#include "site_host/host_output.h"

namespace site_host {

// What the host does besides feeding the site, as its options ask.
struct HostExtras {
  std::unique_ptr<AcMonitorReporter> reporter;
  std::unique_ptr<AlarmUplinks> alarm_uplinks;
};

// Started after Third_App_start (see start_ac_monitor); nullopt when one asked for fails.
std::optional<HostExtras> start_extras(const Options& options, HostOutput& output);

}  // namespace site_host
