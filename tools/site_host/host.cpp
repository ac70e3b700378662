#include "site_host/host.h"

#include <utility>

#include "site_host/demo_sites.h"
#include "site_host/set_points.h"
#include "site_host/site_padding.h"

namespace site_host {

Host* make_host(const Options& options, const Plugin& plugin, HostOutput& output) {
  std::vector<Device> devices = options.ac_monitor_topic.empty() ? demo_site() : ac_monitor_site();
  pad_site(devices, options.signals);
  auto* host = new Host{plugin, Site(std::move(devices)), output};
  host->site.describe(output);
  take_set_points(*host);
  feed(*host, 0);
  // Attributes reach only devices the registry already holds, so after the first feed.
  for (const Device& d : host->site.attributes()) {
    host->plugin.update_attribute(d.id.c_str(), d.product.c_str(), d.name.c_str(), "site-pass");
  }
  return host;
}

std::vector<Reading> feed(Host& host, long tick) {
  std::vector<Reading> readings = host.site.sample(tick);
  for (const Reading& r : readings) {
    host.plugin.update_signal(r.device.c_str(), r.signal.c_str(), r.type, r.kind, r.value.c_str());
  }
  return readings;
}

}  // namespace site_host
