#pragma once
// The interface-address query behind a seam: the route watch asks it for the IPv4
// address of ppp0; tests substitute a scripted one.
#include <optional>
#include <string>

namespace fsulink::platform {

class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;
  // Dotted IPv4 address of the interface, or nullopt when it has none.
  virtual std::optional<std::string> ipv4_address(const std::string& ifname) = 0;
};

// SIOCGIFADDR on an IPv4 datagram socket.
NetworkInterfaces& system_network_interfaces();

}  // namespace fsulink::platform
