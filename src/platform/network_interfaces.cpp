/*
 * Asks the kernel for an interface's IPv4 address through a short-lived datagram socket, which
 * serves only as a handle for the ioctl. Any failing step yields nullopt, so callers cannot tell
 * an unknown interface from one without an address.
 */
#include "platform/network_interfaces.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/files.h"

namespace fsulink::platform {

namespace {

class SystemNetworkInterfaces final : public NetworkInterfaces {
 public:
  std::optional<std::string> ipv4_address(const std::string& ifname) override {
    // IFNAMSIZ counts the terminator, so a name of exactly that length is refused; the copy below
    // then always fits.
    if (ifname.size() >= IFNAMSIZ) return std::nullopt;
    UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock.valid()) return std::nullopt;
    ifreq req{};
    std::memcpy(req.ifr_name, ifname.c_str(), ifname.size() + 1);
    if (::ioctl(sock.get(), SIOCGIFADDR, &req) < 0) return std::nullopt;
    sockaddr_in addr{};
    std::memcpy(&addr, &req.ifr_addr, sizeof addr);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
  }
};

}  // namespace

NetworkInterfaces& system_network_interfaces() {
  static SystemNetworkInterfaces interfaces;
  return interfaces;
}

}  // namespace fsulink::platform
