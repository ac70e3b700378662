#pragma once
// Run parameters: APP_RUN_PAR_INIT fills APP_PAR from "/etc/mqtt_par.set" once, at the
// start call, before any plug-in thread exists.
#include <cstdint>
#include <string_view>

namespace fsulink::config {

inline constexpr uint16_t kDefaultMqttPort = 6002;
inline constexpr int32_t kDefaultUploadCycleSec = 60;

// Leading white space, an optional sign, the leading digits; 0 when there are none.
// Saturates at the int64 range instead of overflowing.
int64_t parse_decimal(std::string_view text);

// The upload period in seconds for a value in minutes; 0 (the caller's "unset") when
// the minutes are not positive or their seconds do not fit 32 bits.
int32_t upload_cycle_seconds(int64_t minutes);

}  // namespace fsulink::config
