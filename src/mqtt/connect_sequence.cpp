#include "mqtt/connect_sequence.h"

#include <cstring>

#include "logging/secret_mask.h"
#include "mqtt/online_marker.h"
#include "mqtt/session_link.h"
#include "mqtt/session_state_word.h"
#include "platform/mutex_hold.h"
#include "records/health_counters.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "Create Mqtt";
constexpr const char kAssertModule[] = "su_mqtt_app";
constexpr const char kConnectingStatus[] =
    "MQTT 连接中,下一次发起连接倒计时 %d秒,当前已重连%d次;MQTT 连接参数：%s | %s | %s | %s ";
constexpr const char kRefusedStatus[] = "%s;下一次发起连接倒计时 %d秒,当前已重连%d次";
constexpr const char kSubscribingStatus[] = "MQTT 连接成功,订阅主题中";
constexpr const char kSubscribedStatus[] = "MQTT 连接成功,订阅主题完成";
constexpr const char kConnectLog[] =
    "connect DEV MQTT thread,server=%s clientid:%s dev: %s;su_mqtt_options.mq_connect_cnt=%d %s "
    "%s\n";
constexpr const char kDestroyLog[] = "MQTTClient_destroy";
constexpr const char kSubscribeLog[] = "sub_topic:%s";
constexpr const char kRcDetail[] = "rc was %d\n";
constexpr const char kCommandTopic[] = "$creq";
constexpr const char kCommandUuidTopic[] = "$creq/cmduuid";
constexpr size_t kTopicBuffer = 200;
constexpr int kSubscribeQos = 1;
// The checks of the further subscriptions (mqtt_extra_subscriptions) follow the two.
constexpr int kExtraSubscribeLine = 470;

}  // namespace

ConnectSequence::ConnectSequence(ConnectParts parts, int broker_wait_ms) : parts_(parts) {
  settings_.user_name = parts_.record.user_name;
  settings_.password = parts_.record.mqtt_passwd;
  settings_.broker_wait_ms = broker_wait_ms;
  if (parts_.options.reconnect_jitter) use_random(system_random());
}

void ConnectSequence::use_random(RandomSource random) {
  if (parts_.options.reconnect_jitter) backoff_.emplace(kConnectThrottleSec, std::move(random));
}

void ConnectSequence::lost(uint32_t now) {
  if (backoff_) backoff_->lost(now);
}

void ConnectSequence::run() {
  MQTT_OPTIONS& record = parts_.record;
  record.last_upload_sec = 0;
  uint32_t now = static_cast<uint32_t>(parts_.clock.now_sec());
  write_connecting_status(now);
  if (throttled(now)) return;

  record.last_connect_sec = now;
  if (++record.mq_connect_cnt > kConnectCountWrap) record.mq_connect_cnt = 0;
  remove_online_marker();
  MyLog(1, kConnectLog, record.server_uri, record.client_id, record.dev_id, record.mq_connect_cnt,
        record.user_name, logging::kSecretMask);
  discard_client();
  MyLog(1, kDestroyLog);
  if (!install_client()) {
    if (backoff_) backoff_->attempt_failed(now);
    return;
  }

  int rc = client_->set_callbacks(parts_.events);
  myassert(kAssertModule, 436, "Good rc from setCallbacks", rc == 0, kRcDetail, rc);
  rc = client_->connect(settings_);
  note_result(rc, now);
  myassert(kAssertModule, 438, "Good rc from connect", rc == 0, kRcDetail, rc);
  refusal_ = rc == 0 ? std::string() : client_->refusal();
  if (rc != 0) {
    if (!refusal_.empty()) write_connecting_status(static_cast<uint32_t>(parts_.clock.now_sec()));
    return;
  }
  // A loss reported while the connect was under way stays in force: the next pass
  // reconnects instead of trusting a connection that is already gone.
  if (!replace_state(&record.mqtt_socket, MQ_STATE_DISCONNECTED, MQ_STATE_CONNECTED)) {
    MyLog(1, "connection lost during connect, state=%d", load_state(&record.mqtt_socket));
    return;
  }
  records::count(records::Health::connects);
  write_online_marker();
  record.mq_connect_cnt = 0;
  subscribe_all();
  parts_.hooks.connected();
}

void ConnectSequence::subscribe_all() {
  WEB_LOG_WRITE(kSubscribingStatus);
  subscribe(kCommandTopic, 456);
  subscribe(kCommandUuidTopic, 463);
  for (const std::string& filter : parts_.options.extra_subscriptions) {
    subscribe(filter.c_str(), kExtraSubscribeLine);
  }
  WEB_LOG_WRITE(kSubscribedStatus);
}

void ConnectSequence::note_result(int rc, uint32_t now) {
  records::count(records::Health::connect_attempts);
  records::set_gauge(records::Health::last_connect_rc, rc);
  records::set_gauge(records::Health::last_connect_time, now);
  if (!backoff_) return;
  if (rc == 0) {
    backoff_->connected(now);
  } else {
    backoff_->attempt_failed(now);
  }
}

// An attempt is made when none was made before, when the clock stands before the last
// attempt, or when more than the throttle has passed since it.
bool ConnectSequence::throttled(uint32_t now) const {
  if (backoff_) return !backoff_->due(now);
  uint32_t last = parts_.record.last_connect_sec;
  return last != 0 && last <= now && last + kConnectThrottleSec >= now;
}

void ConnectSequence::write_connecting_status(uint32_t now) {
  const MQTT_OPTIONS& record = parts_.record;
  // Before the first attempt there is nothing to count down.
  int countdown = record.last_connect_sec == 0
                      ? 0
                      : static_cast<int>(record.last_connect_sec + kConnectThrottleSec - now);
  if (backoff_) countdown = static_cast<int>(backoff_->wait_sec(now));
  if (!refusal_.empty()) {
    WEB_LOG_WRITE(kRefusedStatus, refusal_.c_str(), countdown, record.mq_connect_cnt);
    return;
  }
  WEB_LOG_WRITE(kConnectingStatus, countdown, record.mq_connect_cnt, record.server_uri,
                record.client_id, record.user_name, logging::kSecretMask);
}

// The client leaves the record and the session link under the session mutex, so no
// publish (from a host thread calling an exported upload, say) can reach it; the client
// itself is destroyed after the mutex is released: its teardown waits for the library's
// callbacks to leave.
void ConnectSequence::discard_client() {
  std::unique_ptr<MqttClient> old;
  {
    platform::MutexHold lock(&session_mutex());
    link_client(nullptr);
    parts_.record.client = nullptr;
    parts_.record.client_created = 0;
    old = std::move(client_);
  }
  old.reset();
  parts_.hooks.client_gone();
}

bool ConnectSequence::install_client() {
  MQTT_OPTIONS& record = parts_.record;
  std::unique_ptr<MqttClient> created = parts_.clients.create(record.server_uri, record.client_id);
  if (!created) {
    SULOG_WRITE(kTag, __LINE__, "no MQTT client for %s, next attempt after the throttle",
                record.server_uri);
    return false;
  }
  platform::MutexHold lock(&session_mutex());
  client_ = std::move(created);
  link_client(client_.get());
  record.client = client_->handle();
  record.client_created = 1;
  return true;
}

void ConnectSequence::subscribe(const char* topic, int assert_line) {
  char buffer[kTopicBuffer] = {};
  std::strncpy(buffer, topic, sizeof buffer - 1);
  int rc = client_->subscribe(buffer, kSubscribeQos);
  SULOG_WRITE(kTag, __LINE__, kSubscribeLog, buffer);
  myassert(kAssertModule, assert_line, "Good rc from subscribe", rc == 0, kRcDetail, rc);
}

}  // namespace fsulink::mqtt
