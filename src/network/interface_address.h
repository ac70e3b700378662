#pragma once
// The IPv4 address of a network interface, and whether it changed since the last look.
#include <string>

#include "platform/network_interfaces.h"

namespace fsulink::network {

// The cellular link that carries the broker traffic.
inline constexpr char kCellularInterface[] = "ppp0";

// Results of read_interface_address and AddressTracker::check, as the C interface has them.
inline constexpr int kHasAddress = 1;
inline constexpr int kNoAddress = -1;
inline constexpr int kSameAddress = 1;
inline constexpr int kAddressChanged = 2;

// kHasAddress when the interface has an IPv4 address, kNoAddress otherwise (also for null).
int read_interface_address(const char* ifname, platform::NetworkInterfaces& nics);

// Remembers the address last seen. Losing the address forgets it, so the next address
// seen, even the same one, counts as a change.
class AddressTracker {
 public:
  // kNoAddress, kSameAddress or kAddressChanged (also the first address seen).
  int check(const char* ifname, platform::NetworkInterfaces& nics);

 private:
  std::string last_;
};

}  // namespace fsulink::network
