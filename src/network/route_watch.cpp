/*
 * Polls ppp0 every ten seconds and rebuilds the host routes when its address has changed. The
 * tracker decides whether there is work, the records supply the two destinations, and the external
 * route program makes the changes. The tracker lives as long as its RouteWatch, so a new watch
 * sets the routes on the first look that finds an address.
 */
#include "network/route_watch.h"

#include <chrono>

#include "fsulink.h"
#include "platform/boundary.h"
#include "platform/process.h"
#include "records/exported_records.h"

namespace fsulink::network {

namespace {

constexpr char kRouteTag[] = "ROUTE";
constexpr int kRouteLogLine = 2;
constexpr char kHostNetmask[] = "255.255.255.255";
constexpr std::chrono::seconds kWatchPeriod{10};

std::string add_command_text(const std::string& address) {
  return "route add -net " + address + " netmask " + kHostNetmask + " dev " + kCellularInterface;
}

}  // namespace

void set_host_route(const std::string& address) {
  if (address.empty()) return;
  // Each address is one argument: whatever the parameter file holds never becomes code.
  platform::run_program({"route", "delete", address});
  // Runs after the delete, so that an older route to the same host is gone before this one is
  // added.
  platform::run_program(
      {"route", "add", "-net", address, "netmask", kHostNetmask, "dev", kCellularInterface});
  SULOG_WRITE(kRouteTag, kRouteLogLine, "%s", add_command_text(address).c_str());
}

int RouteWatch::check_once(platform::NetworkInterfaces& nics) {
  const int seen = tracker_.check(kCellularInterface, nics);
  if (seen != kAddressChanged) return seen;
  const std::string broker = records::mqtt_host();
  const std::string registration = records::registration_host();
  set_host_route(broker);
  if (registration != broker) set_host_route(registration);
  return seen;
}

void RouteWatch::run(platform::Clock& clock, platform::NetworkInterfaces& nics, long passes) {
  // A negative count is never decremented and so never reaches 0; passes of 3 goes 3, 2, 1 and
  // stops.
  for (long left = passes; left != 0; left = left > 0 ? left - 1 : left) {
    clock.sleep_for(kWatchPeriod);
    // A failing pass must not end the watch: the next change still needs its routes.
    platform::guarded_void("APP_NET_CHECK", [&] { check_once(nics); });
  }
}

}  // namespace fsulink::network

extern "C" FSULINK_API void* APP_NET_CHECK(void* /*unused*/) {
  fsulink::platform::guarded_void("APP_NET_CHECK", [] {
    fsulink::network::RouteWatch watch;
    watch.run(fsulink::platform::system_clock(), fsulink::platform::system_network_interfaces());
  });
  return nullptr;
}
