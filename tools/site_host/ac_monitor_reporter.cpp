#include "site_host/ac_monitor_reporter.h"

#include <optional>
#include <utility>

namespace site_host {

AcMonitorReporter::AcMonitorReporter(AcMonitorApi api, std::string topic, HostOutput& output)
    : api_(api), topic_(std::move(topic)), output_(output) {}

void AcMonitorReporter::start() {
  api_.init();
  const AC_MONITOR_PAR_T& p = *api_.params;
  period_ = p.Interval > 0 ? p.Interval : kDefaultPeriod;
  output_.line("AC-monitor: report on \"%s\" every %d s through the plug-in's session to %s:%d",
               topic_.c_str(), period_, p.IP, p.PORT);
}

void AcMonitorReporter::tick(long tick) {
  if (tick % period_ != 0) return;
  MQTT_OPTIONS* record = api_.session.record;
  int rc =
      api_.report(record, &record->mqtt_socket, record->qos, topic_.c_str(), api_.session.publish);
  output_.line("AC-monitor: report published on \"%s\" -> %d", topic_.c_str(), rc);
}

std::unique_ptr<AcMonitorReporter> start_ac_monitor(const std::string& library,
                                                    const std::string& topic, HostOutput& output) {
  std::optional<AcMonitorApi> api = load_ac_monitor(library, output);
  if (!api) return nullptr;
  auto reporter = std::make_unique<AcMonitorReporter>(*api, topic, output);
  reporter->start();
  return reporter;
}

}  // namespace site_host
