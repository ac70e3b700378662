#pragma once
#include <optional>
#include <string>

namespace site_host {

// Where and as what the unit registers before the start.
struct RegistrationTarget {
  std::string address;  // dotted IPv4
  int port = 0;
  std::string device_id;
};

// The target of "--register ADDRESS:PORT --register-id ID"; nullopt when either is bad.
std::optional<RegistrationTarget> registration_target(const std::string& address_port,
                                                      const std::string& device_id);

}  // namespace site_host
