/*
 * Turns the answer of an interface query into the small integer codes of the C interface. The
 * plain test and the tracker share one helper, which treats a null name like an interface without
 * an address. The tracker compares each answer with the one it stored before, so its result
 * depends on earlier calls.
 */
#include "network/interface_address.h"

#include <mutex>
#include <optional>

#include "fsulink.h"
#include "platform/boundary.h"

namespace fsulink::network {

namespace {

std::optional<std::string> address_of(const char* ifname, platform::NetworkInterfaces& nics) {
  if (ifname == nullptr) return std::nullopt;
  return nics.ipv4_address(ifname);
}

}  // namespace

int read_interface_address(const char* ifname, platform::NetworkInterfaces& nics) {
  return address_of(ifname, nics).has_value() ? kHasAddress : kNoAddress;
}

int AddressTracker::check(const char* ifname, platform::NetworkInterfaces& nics) {
  std::optional<std::string> now = address_of(ifname, nics);
  if (!now.has_value()) {
    last_.clear();
    return kNoAddress;
  }
  if (!last_.empty() && *now == last_) return kSameAddress;
  last_ = *now;
  return kAddressChanged;
}

}  // namespace fsulink::network

namespace {

// The tracker behind the exported CheckNet_Change. The route watch keeps its own, so a
// host calling CheckNet_Change cannot swallow the change the watch must act on.
struct ExportedTracker {
  std::mutex mutex;
  fsulink::network::AddressTracker tracker;
};

ExportedTracker& exported_tracker() {
  static auto* t = new ExportedTracker;
  return *t;
}

}  // namespace

extern "C" FSULINK_API int read_NetCardip(const char* ifname) {
  return fsulink::platform::guarded("read_NetCardip", fsulink::network::kNoAddress, [&] {
    return fsulink::network::read_interface_address(ifname,
                                                    fsulink::platform::system_network_interfaces());
  });
}

extern "C" FSULINK_API int CheckNet_Change(const char* ifname) {
  return fsulink::platform::guarded("CheckNet_Change", fsulink::network::kNoAddress, [&] {
    ExportedTracker& t = exported_tracker();
    // check() compares last_ and then rewrites it, so the lock has to cover the whole call.
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.tracker.check(ifname, fsulink::platform::system_network_interfaces());
  });
}
