#pragma once
#include <memory>
#include <string>

#include "site_host/ac_monitor_api.h"
#include "site_host/host_output.h"

namespace site_host {

// The report goes through the plug-in's own session: reading the profile's parameters
// points the session's broker address and port at the profile's broker, so the session
// launched after the start-up wait connects there. Until it is connected, a report is
// built and refused with -3.
class AcMonitorReporter {
 public:
  AcMonitorReporter(AcMonitorApi api, std::string topic, HostOutput& output);

  // Reads the profile's parameters: its broker and its report period.
  void start();

  // Publishes the report when tick starts a period.
  void tick(long tick);

 private:
  static constexpr int kDefaultPeriod = 120;

  AcMonitorApi api_;
  std::string topic_;
  HostOutput& output_;
  int period_ = kDefaultPeriod;
};

// Started after Third_App_start, whose parameter reading would otherwise undo the
// profile's broker settings, and before the start-up wait ends; null when the library
// lacks the profile.
std::unique_ptr<AcMonitorReporter> start_ac_monitor(const std::string& library,
                                                    const std::string& topic, HostOutput& output);

}  // namespace site_host
