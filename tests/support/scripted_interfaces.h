#pragma once
// Interface addresses as a test sets them, in place of the system's query.
#include <map>
#include <optional>
#include <string>

#include "platform/network_interfaces.h"

namespace fsulink::testing {

class ScriptedInterfaces : public platform::NetworkInterfaces {
 public:
  void set(const std::string& ifname, const std::string& address) { addresses_[ifname] = address; }
  void drop(const std::string& ifname) { addresses_.erase(ifname); }
  int queries() const { return queries_; }

  std::optional<std::string> ipv4_address(const std::string& ifname) override {
    ++queries_;
    auto it = addresses_.find(ifname);
    if (it == addresses_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> addresses_;
  int queries_ = 0;
};

}  // namespace fsulink::testing
