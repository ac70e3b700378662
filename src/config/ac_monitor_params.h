#pragma once
// The AC-monitor profile's parameters: AC_MONITOR_PAR_INIT reads "/etc/AC_MONITOR_PAR"
// into AC_MONITOR_PAR_STR (defaults for the keys it does not hold), prints and logs the
// result, and points the run parameters' broker at the profile's broker, so that a
// session launched afterwards connects there. The built-in address, password and UUIDs
// are build settings (FSULINK_AC_MONITOR_DEFAULT_*).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fsulink.h"

namespace fsulink::config::ac_monitor {

inline constexpr int32_t kDefaultPort = 30056;
inline constexpr char kDefaultUsername[] = "admin";
inline constexpr int32_t kDefaultInterval = 120;

// The record as the file at path gives it, each field printed on standard output as it
// is taken (the password masked).
AC_MONITOR_PAR_T read_params(const std::string& path);

// A decimal number as the profile reads it (leading blanks, optional sign, the leading
// digits; 0 without digits), held at the int32 range rather than wrapped.
int32_t parse_number(std::string_view text);

// The port as a session can use it; nullopt for 0 and for anything beyond 1 to 65535,
// which a 16-bit field would otherwise turn into another port.
std::optional<uint16_t> tcp_port(int32_t port);

}  // namespace fsulink::config::ac_monitor
