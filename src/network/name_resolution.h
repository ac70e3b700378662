#pragma once
// Turning the configured broker name into a dotted IPv4 address, re-entrant, with the
// interface query behind a seam so the cellular-link branch can be tested.
#include <string>

#include "platform/network_interfaces.h"

namespace fsulink::network {

// Results as Get_HostipFromName has them.
inline constexpr int kResolved = 0;
inline constexpr int kNullName = -1;
inline constexpr int kNotResolved = -2;
inline constexpr int kNoAddressInAnswer = -3;

struct Lookup {
  int code = kNotResolved;
  std::string address;  // dotted, when code is kResolved
};

// IPv4 lookup of name. A failed lookup while ppp0 has an address adds a default route
// over ppp0, in case the name server is only reachable that way.
Lookup host_ip_from_name(const char* name, platform::NetworkInterfaces& nics);

// A usable dotted address is taken as it is; anything else is looked up. Empty on failure.
std::string host_to_ip(const char* name, platform::NetworkInterfaces& nics);

// Resolves the broker name into MQTT_HOST: 0 when stored, -1 when it did not resolve
// (MQTT_HOST then keeps what it held).
int update_broker_address(platform::NetworkInterfaces& nics);

}  // namespace fsulink::network
