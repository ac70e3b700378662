#pragma once
// The opt-in link settings of "/etc/mqtt_par.set": history kept through an outage (and
// the directory it is also stored in), a jittered reconnect and further subscriptions.
// Out-of-range values are brought into range and logged; a bad topic filter or history
// directory is refused and logged.
#include <string>

#include "records/link_options.h"

namespace fsulink::config {

inline constexpr uint32_t kMaxHistoryMinutes = 1440;
// A unit's RAM is small; a budget beyond this is a typing error, not a wish.
inline constexpr uint32_t kMaxHistoryKib = 65536;
// Below the reader's cut of a long value, so that a cut path is refused rather than taken
// as another directory.
inline constexpr size_t kMaxHistoryDirBytes = 1024;

records::LinkOptions read_link_options(const std::string& path);

}  // namespace fsulink::config
