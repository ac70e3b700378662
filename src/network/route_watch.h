#pragma once
// Keeps host routes to the broker (and to the registration server) on the cellular link:
// whenever ppp0 gets a new address, the routes through it are set again.
#include <string>

#include "network/interface_address.h"
#include "platform/clock.h"
#include "platform/network_interfaces.h"

namespace fsulink::network {

// Replaces any route to address by a host route over ppp0. An empty address is skipped:
// there is nothing to route to.
void set_host_route(const std::string& address);

class RouteWatch {
 public:
  // One look at ppp0; on a change, the routes for MQTT_HOST and, when it differs, reg_host.
  // Returns what the address tracker saw (kNoAddress, kSameAddress, kAddressChanged).
  int check_once(platform::NetworkInterfaces& nics);

  // Sleeps 10 s before every look. passes < 0 runs for ever.
  void run(platform::Clock& clock, platform::NetworkInterfaces& nics, long passes = -1);

 private:
  AddressTracker tracker_;
};

}  // namespace fsulink::network
