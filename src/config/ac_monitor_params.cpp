/*
 * Loads the AC-monitor settings from a key=value file into one record and makes them available to
 * the rest of the process. read_params fetches each field with its own ReadPar call, prints it and
 * falls back to a default for an absent key. AC_MONITOR_PAR_INIT stores the finished record, then
 * hands the broker address on to the run parameters, with the port only if it is a valid TCP port.
 */
#include "config/ac_monitor_params.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "config/ac_monitor_defaults.h"
#include "config/ac_monitor_par_reader.h"
#include "config/run_params.h"
#include "logging/secret_mask.h"
#include "platform/boundary.h"
#include "platform/paths.h"
#include "records/exported_records.h"
#include "records/text_field.h"

namespace fsulink::config::ac_monitor {

namespace {

constexpr const char kParFile[] = "/etc/AC_MONITOR_PAR";
constexpr const char kInitTag[] = "AC MINITOR PAR Init";
constexpr const char kRunParTag[] = "APP_RUN_PAR_INIT";
constexpr const char kTextPrint[] = "AC_MONITOR_PAR_STR.%s:%s\r\n";
constexpr const char kNumberPrint[] = "AC_MONITOR_PAR_STR.%s:%d\r\n";

// A key written with nothing behind it gives the empty text: the default stands only
// for a key the file does not hold at all.
template <size_t N>
void take_text(const std::string& path, const char* key, char (&field)[N], const char* fallback,
               const char* label) {
  std::optional<std::string> value = ReadPar(path, key);
  records::copy_field(field, value ? std::string_view(*value) : std::string_view(fallback));
  // Prints the field, not the file's value, so the output shows what was stored.
  std::printf(kTextPrint, label, field);
}

int32_t take_number(const std::string& path, const char* key, int32_t fallback, const char* label) {
  std::optional<std::string> value = ReadPar(path, key);
  const int32_t number = value ? parse_number(*value) : fallback;
  std::printf(kNumberPrint, label, number);
  return number;
}

}  // namespace

// Clamped before narrowing, so a large number cannot wrap: 4294967297 gives 2147483647, where a
// bare cast would give 1.
int32_t parse_number(std::string_view text) {
  const int64_t wide = parse_decimal(text);
  return static_cast<int32_t>(std::clamp<int64_t>(wide, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The range is tested before the cast, which would turn 67419 into 1883 and 65536 into 0.
std::optional<uint16_t> tcp_port(int32_t port) {
  if (port < 1 || port > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  return static_cast<uint16_t>(port);
}

// With a missing or empty file every ReadPar call yields nullopt, so all nine fields take their
// defaults.
AC_MONITOR_PAR_T read_params(const std::string& path) {
  AC_MONITOR_PAR_T p{};
  // ReadPar stops at the first place a key's text occurs, so a key added here must not be part of
  // another: "TypeUuid" would match inside equipmentTypeUuid.
  take_text(path, "MQTTIP", p.IP, FSULINK_AC_MONITOR_DEFAULT_IP, "IP");
  p.PORT = take_number(path, "MQTTPORT", kDefaultPort, "PORT");
  take_text(path, "USERNAME", p.Username, kDefaultUsername, "Username");
  {
    // Follows the steps of take_text without calling it, because take_text would print the
    // password itself.
    std::optional<std::string> value = ReadPar(path, "PASSWORD");
    records::copy_field(p.Password, value ? std::string_view(*value)
                                          : std::string_view(FSULINK_AC_MONITOR_DEFAULT_PASSWORD));
    std::printf(kTextPrint, "Password", logging::kSecretMask);
  }
  take_text(path, "MOBAN", p.Moban, FSULINK_AC_MONITOR_DEFAULT_MOBAN, "Moban");
  take_text(path, "equipmentTypeUuid", p.DeviceType, FSULINK_AC_MONITOR_DEFAULT_EQUIPMENT_TYPE,
            "DeviceType");
  take_text(path, "meterTypeUuid", p.MeterType, FSULINK_AC_MONITOR_DEFAULT_METER_TYPE, "MeterType");
  take_text(path, "sensorTypeUuid", p.SensorType, FSULINK_AC_MONITOR_DEFAULT_SENSOR_TYPE,
            "SensorType");
  p.Interval = take_number(path, "DATA_PERIOD", kDefaultInterval, "Interval");
  std::fflush(stdout);
  return p;
}

}  // namespace fsulink::config::ac_monitor

extern "C" FSULINK_API void AC_MONITOR_PAR_INIT(void) {
  fsulink::platform::guarded_void("AC_MONITOR_PAR_INIT", [] {
    using namespace fsulink::config::ac_monitor;
    namespace records = fsulink::records;
    const AC_MONITOR_PAR_T p = read_params(fsulink::platform::system_path(kParFile));
    // The record keeps PORT as parsed, even when tcp_port rejects it below.
    records::store_ac_monitor_params(p);
    SULOG_WRITE(kInitTag, __LINE__,
                "IP:%s:%d,USER:%s,PSW:%s,MOBAN:%s,UUID:%s,%s,%s,Interval:%d\r\n", p.IP, p.PORT,
                p.Username, fsulink::logging::kSecretMask, p.Moban, p.DeviceType, p.MeterType,
                p.SensorType, p.Interval);
    // The launcher and the route watch read these two fields under the broker lock, so
    // they never see the new address with half of the old one.
    if (std::optional<uint16_t> port = tcp_port(p.PORT)) {
      records::set_broker(p.IP, *port);
    } else {
      // For a port such as 0 or 70000 only the address changes, and the log line shows the port
      // that remains in force.
      records::set_broker_name(p.IP);
      SULOG_WRITE(kInitTag, __LINE__,
                  "MQTTPORT %d is no TCP port (1 to 65535), APP_PAR.mqtt_port stays %u\r\n", p.PORT,
                  static_cast<unsigned>(records::broker_port()));
    }
    // Read back from the run parameters instead of p.IP, so the log shows the name now in effect.
    SULOG_WRITE(kRunParTag, __LINE__, "APP_PAR.Mqtt_yuming=%s", records::broker_name().c_str());
  });
}
