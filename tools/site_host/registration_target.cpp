#include "site_host/registration_target.h"

#include <cstdlib>

namespace site_host {

std::optional<RegistrationTarget> registration_target(const std::string& address_port,
                                                      const std::string& device_id) {
  const size_t colon = address_port.rfind(':');
  if (colon == std::string::npos || device_id.empty()) return std::nullopt;
  char* end = nullptr;
  const long port = std::strtol(address_port.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || port <= 0 || port > 65535) return std::nullopt;
  return RegistrationTarget{address_port.substr(0, colon), static_cast<int>(port), device_id};
}

}  // namespace site_host
