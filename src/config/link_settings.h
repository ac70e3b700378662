#pragma once
// The opt-in link settings of "/etc/mqtt_par.set": history kept through an outage, a
// jittered reconnect and further subscriptions. Out-of-range values are brought into range
// and logged; a bad topic filter is refused and logged.
#include <string>

#include "records/link_options.h"

namespace fsulink::config {

inline constexpr uint32_t kMaxHistoryMinutes = 1440;
// A unit's RAM is small; a budget beyond this is a typing error, not a wish.
inline constexpr uint32_t kMaxHistoryKib = 65536;

records::LinkOptions read_link_options(const std::string& path);

}  // namespace fsulink::config
