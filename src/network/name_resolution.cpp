/*
 * Turns a host name into dotted IPv4 text and stores the broker's address in the records.
 * host_to_ip passes a usable dotted address straight through and sends anything else to
 * host_ip_from_name, which asks getaddrinfo. Failure travels upward as a code from the lookup,
 * then as an empty string from host_to_ip, and update_broker_address turns that into -1 without
 * touching the stored host. The exported functions run the same steps on the system's interfaces
 * and copy the text into C buffers.
 */
#include "network/name_resolution.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "fsulink.h"
#include "logging/thread_buffer.h"
#include "network/interface_address.h"
#include "network/ip_format_check.h"
#include "platform/boundary.h"
#include "platform/process.h"
#include "records/exported_records.h"

namespace fsulink::network {

namespace {

constexpr char kLookupTag[] = "Get_HostipFromName";
constexpr char kLookupFailedAddRoute[] = "获取域名(%s)失败;添加ROUTE：route add default dev ppp0";
constexpr char kLookupFailed[] = "获取域名(%s)失败";
constexpr char kLookupResult[] = "获取域名(%s)的IP：%s";
constexpr char kUpdateTag[] = "MQTT_HTTP_UPDATE";
constexpr char kUpdateStored[] = "APP_PAR.MQTT_HOST=%s";
constexpr char kUpdateFailed[] = "(%s )to ip Fail";

struct FreeAddrInfo {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, FreeAddrInfo>;

void add_default_route_over_cellular() {
  platform::run_program({"route", "add", "default", "dev", kCellularInterface});
}

}  // namespace

Lookup host_ip_from_name(const char* name, platform::NetworkInterfaces& nics) {
  if (name == nullptr) return {kNullName, {}};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) {
    // The lookup is not repeated after the route is added: this call still returns kNotResolved,
    // and only a later one can profit from the route. Without an address on ppp0 the routing table
    // is left alone.
    if (read_interface_address(kCellularInterface, nics) == kHasAddress) {
      add_default_route_over_cellular();
      SULOG_WRITE(kLookupTag, __LINE__, kLookupFailedAddRoute, name);
    }
    SULOG_WRITE(kLookupTag, __LINE__, kLookupFailed, name);
    return {kNotResolved, {}};
  }
  // From here the list has an owner, so each return below frees it.
  AddrInfoList list(found);
  const addrinfo* first = list.get();
  while (first != nullptr && (first->ai_family != AF_INET || first->ai_addr == nullptr)) {
    first = first->ai_next;
  }
  if (first == nullptr) return {kNoAddressInAnswer, {}};
  sockaddr_in addr{};
  // Copied into a real sockaddr_in instead of read through a cast pointer, which avoids alignment
  // and aliasing trouble.
  std::memcpy(&addr, first->ai_addr, sizeof addr);
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text) == nullptr) {
    return {kNoAddressInAnswer, {}};
  }
  SULOG_WRITE(kLookupTag, __LINE__, kLookupResult, name, text);
  return {kResolved, text};
}

std::string host_to_ip(const char* name, platform::NetworkInterfaces& nics) {
  if (ip_format_code(name) == 0) return name;
  Lookup found = host_ip_from_name(name, nics);
  return found.code == kResolved ? found.address : std::string();
}

int update_broker_address(platform::NetworkInterfaces& nics) {
  const std::string name = records::broker_name();
  const std::string address = host_to_ip(name.c_str(), nics);
  if (address.empty()) {
    SULOG_WRITE(kUpdateTag, __LINE__, kUpdateFailed, name.c_str());
    return -1;
  }
  records::set_mqtt_host(address);
  SULOG_WRITE(kUpdateTag, __LINE__, kUpdateStored, address.c_str());
  return 0;
}

}  // namespace fsulink::network

namespace {

// Room for any dotted address, and for a text that passes IP_FORMAT_CHECK unchanged.
constexpr size_t kHostToIpBuffer = 20;
constexpr size_t kDottedOutput = 16;
struct HostToIpTag {};

}  // namespace

extern "C" FSULINK_API int MQTT_HTTP_UPDATE(void) {
  return fsulink::platform::guarded("MQTT_HTTP_UPDATE", -1, [] {
    return fsulink::network::update_broker_address(fsulink::platform::system_network_interfaces());
  });
}

// The result lies in a buffer of the calling thread, valid until its next call.
extern "C" FSULINK_API char* Host_To_IP(const char* name) {
  // Returned when the body throws, so the caller still gets a readable empty string instead of
  // null.
  static char failed_empty[1] = {};
  return fsulink::platform::guarded("Host_To_IP", failed_empty, [&] {
    char* buf = fsulink::logging::thread_buffer<kHostToIpBuffer, HostToIpTag>();
    std::memset(buf, 0, kHostToIpBuffer);
    const std::string address =
        fsulink::network::host_to_ip(name, fsulink::platform::system_network_interfaces());
    std::snprintf(buf, kHostToIpBuffer, "%s", address.c_str());
    return buf;
  });
}

extern "C" FSULINK_API int Get_HostipFromName(const char* name, char* out) {
  return fsulink::platform::guarded("Get_HostipFromName", fsulink::network::kNotResolved, [&] {
    if (out == nullptr) return fsulink::network::kNullName;
    fsulink::network::Lookup found =
        fsulink::network::host_ip_from_name(name, fsulink::platform::system_network_interfaces());
    // On any other code the caller's buffer keeps what it held.
    if (found.code == fsulink::network::kResolved) {
      std::snprintf(out, kDottedOutput, "%s", found.address.c_str());
    }
    return found.code;
  });
}
