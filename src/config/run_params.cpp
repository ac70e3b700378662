#include "config/run_params.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "config/link_settings.h"
#include "config/par_reader.h"
#include "fsulink.h"
#include "logging/secret_mask.h"
#include "platform/boundary.h"
#include "platform/paths.h"
#include "records/broker_tls.h"
#include "records/exported_records.h"
#include "records/text_field.h"

namespace fsulink::config {

using records::copy_field;

namespace {

constexpr const char kParFile[] = "/etc/mqtt_par.set";
constexpr const char kLogTag[] = "APP_RUN_PAR_INIT";
// What the log shows for a key that is not in the file.
constexpr const char kMissingValue[] = "(null)";
constexpr const char kSystemTrustStore[] = "(system trust store)";

// A key that is missing or written with nothing behind its "=" counts as unset.
std::optional<std::string> setting(const std::string& path, const char* key) {
  std::optional<std::string> value = read_par(path, key);
  if (value && value->empty()) return std::nullopt;
  return value;
}

void read_credentials(const std::string& path, APP_RUN_PAR_T& par) {
  if (auto v = setting(path, "mqtt_clientid")) copy_field(par.mqtt_clientid, *v);
  if (auto v = setting(path, "mqtt_user")) copy_field(par.mqtt_user, *v);
  if (auto v = setting(path, "mqtt_paswd")) copy_field(par.mqtt_paswd, *v);
}

void read_broker(const std::string& path, APP_RUN_PAR_T& par) {
  copy_field(par.Mqtt_yuming, setting(path, "mqtt_ip").value_or(FSULINK_DEFAULT_MQTT_HOST));
  uint16_t port = 0;
  // The field keeps the low 16 bits of the number, as the record's width dictates.
  if (auto v = setting(path, "mqtt_port")) port = static_cast<uint16_t>(parse_decimal(*v));
  par.mqtt_port = port == 0 ? kDefaultMqttPort : port;
}

void read_upload_cycle(const std::string& path, APP_RUN_PAR_T& par) {
  std::optional<std::string> raw = read_par(path, "UploadCycleTime");
  SULOG_WRITE(kLogTag, __LINE__, "UploadCycleTime=%s", raw ? raw->c_str() : kMissingValue);
  if (raw && !raw->empty()) {
    par.upload_cyc_time_sec = upload_cycle_seconds(parse_decimal(*raw));
    SULOG_WRITE(kLogTag, __LINE__, "APP_PAR.upload_cyc_time_sec=%d", par.upload_cyc_time_sec);
  }
  SULOG_WRITE(kLogTag, __LINE__, "APP_PAR.upload_cyc_time_sec=%d", par.upload_cyc_time_sec);
  if (par.upload_cyc_time_sec == 0) par.upload_cyc_time_sec = kDefaultUploadCycleSec;
}

// TLS is on only when asked for with "1"; without it nothing of the plain connect changes,
// the run log included.
void read_tls(const std::string& path) {
  records::BrokerTls tls;
  if (auto v = setting(path, "mqtt_tls")) tls.enabled = parse_decimal(*v) == 1;
  if (tls.enabled) {
    tls.ca_file = setting(path, "mqtt_cafile").value_or("");
    tls.cert_file = setting(path, "mqtt_certfile").value_or("");
    tls.key_file = setting(path, "mqtt_keyfile").value_or("");
    SULOG_WRITE(kLogTag, __LINE__, "mqtt_tls=1 cafile:%s certfile:%s keyfile:%s",
                tls.ca_file.empty() ? kSystemTrustStore : tls.ca_file.c_str(),
                tls.cert_file.empty() ? kMissingValue : tls.cert_file.c_str(),
                tls.key_file.empty() ? kMissingValue : tls.key_file.c_str());
  }
  records::store_broker_tls(tls);
}

// Where the digits of text begin: past leading white space and one sign, which sets
// *negative when it is '-'.
size_t digits_start(std::string_view text, bool* negative) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) *negative = text[i++] == '-';
  return i;
}

}  // namespace

int64_t parse_decimal(std::string_view text) {
  bool negative = false;
  size_t i = digits_start(text, &negative);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    if (value > (kMax - digit) / 10) return negative ? -kMax : kMax;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

int32_t upload_cycle_seconds(int64_t minutes) {
  constexpr int64_t kMaxMinutes = std::numeric_limits<int32_t>::max() / 60;
  if (minutes <= 0 || minutes > kMaxMinutes) return 0;
  return static_cast<int32_t>(minutes * 60);
}

}  // namespace fsulink::config

// Filled aside and stored whole, so that calls on two threads at once never write into
// APP_PAR together.
extern "C" FSULINK_API void APP_RUN_PAR_INIT(void) {
  fsulink::platform::guarded_void("APP_RUN_PAR_INIT", [] {
    using namespace fsulink::config;
    const std::string path = fsulink::platform::system_path(kParFile);
    APP_RUN_PAR_T par{};
    if (auto v = setting(path, "FSUID")) copy_field(par.FSUID, *v);
    read_broker(path, par);
    read_credentials(path, par);
    read_upload_cycle(path, par);
    read_tls(path);
    fsulink::records::store_run_params(par);
    fsulink::records::store_link_options(read_link_options(path));
    SULOG_WRITE(kLogTag, __LINE__, "server:%s:%d | %s | %s | %s|Sec=%d", par.Mqtt_yuming,
                par.mqtt_port, par.mqtt_clientid, par.mqtt_user, fsulink::logging::kSecretMask,
                par.upload_cyc_time_sec);
  });
}
