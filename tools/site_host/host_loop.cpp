#include "site_host/host_loop.h"

#include <optional>
#include <string>
#include <vector>

#include "site_host/health_display.h"
#include "site_host/host_signals.h"
#include "site_host/status_display.h"

namespace site_host {

namespace {

// One pass: the site fed, the status shown when it changed, the extras' turns, and the
// health counters every health_every passes.
void host_pass(Host& host, const Options& options, HostExtras& extras, long tick,
               std::optional<std::string>& status_shown) {
  std::vector<Reading> readings = feed(host, tick);
  if (options.health_every > 0 && tick % options.health_every == 0) show_health(host);
  if (extras.alarm_uplinks) extras.alarm_uplinks->on_readings(readings);
  show_status(host, status_shown);
  if (extras.reporter) extras.reporter->tick(tick);
}

}  // namespace

int run_host(Host& host, const Options& options, HostExtras& extras,
             const sigset_t& waited_signals) {
  int which = 0;
  long tick = 0;
  std::optional<std::string> status_shown;
  for (;;) {
    if (!signal_arrived(waited_signals, which)) {
      host_pass(host, options, extras, ++tick, status_shown);
    } else if (which == SIGUSR1) {
      show_health(host);
    } else {
      return which;
    }
  }
}

}  // namespace site_host
