#include "mqtt/session_launcher.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "logging/secret_mask.h"
#include "network/name_resolution.h"
#include "platform/boundary.h"
#include "records/broker_tls.h"
#include "records/exported_records.h"
#include "records/text_field.h"
#include "registry/registry.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kLaunchTag[] = "su_mqtt_dev_update";
constexpr const char kCreateTag[] = "Create Mqtt";
constexpr const char kUnresolvedStatus[] = "域名(%s)解析失败,检查网络";
constexpr const char kServerUriFormat[] = "tcp://%s:%d";
// With TLS the URI names the broker as configured: the library checks the broker's
// certificate against the host of the URI, and a certificate names the broker, not the
// address it resolved to at this moment.
constexpr const char kTlsServerUriFormat[] = "ssl://%s:%d";
constexpr const char kUriTooLongStatus[] =
    "MQTT TLS 服务器名称(%s)过长,无法组成连接地址,检查 mqtt_ip";

// Private to the launcher and never reset: at most one session per process.
struct LauncherState {
  std::mutex mutex;
  int dev_list_depth = 0;
  bool session_created = false;
};

int device_count() {
  registry::Lock lock;
  return registry::device_count_locked();
}

LauncherState& launcher() {
  static auto* s = new LauncherState;
  return *s;
}

// False when the URI does not fit the record's field (a long name with TLS).
bool fill_server_uri(MQTT_OPTIONS& record) {
  std::memset(record.server_uri, 0, sizeof record.server_uri);
  const bool tls = records::broker_tls().enabled;
  const std::string host = tls ? records::broker_name() : records::mqtt_host();
  const int n = std::snprintf(record.server_uri, sizeof record.server_uri,
                              tls ? kTlsServerUriFormat : kServerUriFormat, host.c_str(),
                              records::broker_port());
  if (n >= 0 && static_cast<size_t>(n) < sizeof record.server_uri) return true;
  std::memset(record.server_uri, 0, sizeof record.server_uri);
  return false;
}

void fill_record(MQTT_OPTIONS& record) {
  std::memset(record.dev_id, 0, sizeof record.dev_id);
  {
    registry::Lock lock;
    if (const DevListNode* main_device = registry::device_at_locked(0)) {
      records::copy_field(record.dev_id, records::field_text(main_device->Devid));
    }
  }
  records::copy_field(record.client_id, records::field_text(APP_PAR.mqtt_clientid));
  records::copy_field(record.user_name, records::field_text(APP_PAR.mqtt_user));
  records::copy_field(record.mqtt_passwd, records::field_text(APP_PAR.mqtt_paswd));
}

}  // namespace

int launch_session(SessionStarter start) {
  LauncherState& s = launcher();
  std::lock_guard<std::mutex> lock(s.mutex);
  int depth = device_count();
  if (depth == s.dev_list_depth || s.session_created) return 0;
  if (network::update_broker_address(platform::system_network_interfaces()) != 0) {
    WEB_LOG_WRITE(kUnresolvedStatus, records::broker_name().c_str());
    SULOG_WRITE(kLaunchTag, __LINE__, "MQTT_HTTP_UPDATE ERROR");
    return 0;
  }
  if (!fill_server_uri(mqtt_options)) {
    WEB_LOG_WRITE(kUriTooLongStatus, records::broker_name().c_str());
    SULOG_WRITE(kCreateTag, __LINE__, "server URI too long for %s", records::broker_name().c_str());
    return 0;
  }
  s.dev_list_depth = depth;
  s.session_created = true;
  fill_record(mqtt_options);
  SULOG_WRITE(kCreateTag, __LINE__, "server:%s;Cliid=%s;user:p=>%s/%s", mqtt_options.server_uri,
              mqtt_options.client_id, mqtt_options.user_name, logging::kSecretMask);
  SULOG_WRITE(kCreateTag, __LINE__, "create a dev mqtt thread \r\n");
  mqtt_options.upload_cyc_time_sec = APP_PAR.upload_cyc_time_sec;
  if (!start(&mqtt_options)) {
    // Nothing runs on the record yet: the next call tries again.
    s.dev_list_depth = 0;
    s.session_created = false;
  }
  return 0;
}

void forget_launched_session() {
  LauncherState& s = launcher();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.dev_list_depth = 0;
  s.session_created = false;
}

}  // namespace fsulink::mqtt
