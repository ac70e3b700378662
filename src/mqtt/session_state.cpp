#include "mqtt/session_state.h"

#include <cstring>

#include "logging/heartbeat.h"
#include "messages/upload/data_point_upload.h"
#include "mqtt/online_marker.h"
#include "mqtt/publish.h"
#include "mqtt/session_callbacks.h"
#include "mqtt/session_link.h"
#include "mqtt/session_state_word.h"
#include "platform/mutex_hold.h"
#include "records/health_counters.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "Create Mqtt";
constexpr const char kHistoryTag[] = "mqtt history";
constexpr const char kUploadTopic[] = "$dp";
constexpr const char kEarlyUploadLog[] = "set pub_topic:%s\r\n";
constexpr const char kPeriodicUploadLog[] = "pub_topic:%s\r\n";
constexpr const char kConnectedStatus[] = "MQTT 正常接入,%d秒前进行了数据推送(周期=%d 秒)";

}  // namespace

Session::Session(const MQTT_OPTIONS& launched, MQTT_OPTIONS& shared, SessionDeps deps)
    : shared_(shared), deps_(deps), queue_(deps.downlink_bounds) {
  std::memcpy(&record_, &launched, sizeof record_);
  // Initialised as the copy's own, but not what the session holds: everybody shares the
  // global record's mutex, the one a host can reach.
  pthread_mutex_init(&record_.mutex, nullptr);
  // The launcher's record never held a client; the copy starts without one either.
  record_.client = nullptr;
  record_.client_created = 0;
  settings_.user_name = record_.user_name;
  settings_.password = record_.mqtt_passwd;
  settings_.broker_wait_ms = deps.broker_wait_ms;
  options_ = records::link_options();
  if (options_.reconnect_jitter) use_random(system_random());
  if (options_.history_minutes > 0) {
    history_.emplace(options_.history_minutes, size_t{options_.history_kib} * 1024);
    if (!options_.history_dir.empty()) take_back_history();
  }
  platform::MutexHold lock(&session_mutex());
  link_session(&record_);
}

void Session::use_random(RandomSource random) {
  if (options_.reconnect_jitter) backoff_.emplace(kConnectThrottleSec, std::move(random));
}

Session::~Session() {
  discard_client();
  {
    platform::MutexHold lock(&session_mutex());
    unlink_session(&record_);
  }
  pthread_mutex_destroy(&record_.mutex);
}

void Session::connection_lost() { report_connection_lost(&record_); }

void Session::message_arrived(const char* topic, int topic_length, const char* payload,
                              int length) {
  queue_arrival(queue_, topic, topic_length, payload, length);
}

void Session::serve_downlinks() { serve_slice(true); }

void Session::serve_downlinks_locked() { serve_slice(false); }

// At least one message each time, so a slow host still makes progress.
void Session::serve_slice(bool lock_each) {
  const int64_t until = deps_.clock.monotonic_ms() + kDownlinkSliceMs;
  while (std::optional<Downlink> message = queue_.pop()) {
    if (lock_each) {
      platform::MutexHold lock(&session_mutex());
      serve_downlink(&record_, *message, this);
    } else {
      serve_downlink(&record_, *message, this);
    }
    if (deps_.clock.monotonic_ms() >= until) break;
  }
  records::set_gauge(records::Health::downlink_queue_depth, static_cast<int64_t>(queue_.size()));
}

void Session::run_once(int64_t& next_pass_ms) {
  int64_t wake_ms = next_pass_ms;
  if (std::optional<std::chrono::milliseconds> replay = replay_wait()) {
    wake_ms = std::min(wake_ms, deps_.clock.monotonic_ms() + replay->count());
  }
  const int64_t wait_ms = std::max<int64_t>(wake_ms - deps_.clock.monotonic_ms(), 0);
  if (queue_.wait_for(std::chrono::milliseconds(wait_ms))) serve_downlinks();
  replay_history();
  const int64_t now_ms = deps_.clock.monotonic_ms();
  if (now_ms < next_pass_ms) return;
  // Set first, so a pass that fails does not run again at once.
  next_pass_ms = now_ms + std::chrono::milliseconds(kPassPeriod).count();
  tick();
}

void Session::tick() {
  serve_downlinks();
  logging::write_heartbeat();
  check_stalled();
  int32_t* state = &record_.mqtt_socket;
  replace_state(state, MQ_STATE_LOST, MQ_STATE_RECONNECT);
  if (replace_state(state, MQ_STATE_RECONNECT, MQ_STATE_DISCONNECTED)) {
    record_.last_connect_sec = 0;  // a lost connection is re-made without the throttle
    records::count(records::Health::connection_losses);
    if (backoff_) backoff_->lost(deps_.clock.now_sec());
  }
  switch (load_state(state)) {
    case MQ_STATE_DISCONNECTED:
      connect_sequence();
      if (history_ && load_state(state) != MQ_STATE_CONNECTED) keep_offline_snapshot();
      break;
    case MQ_STATE_CONNECTED:
      connected_pass();
      break;
    default:
      break;  // a loss reported during this pass is handled by the next one
  }
}

void Session::connected_pass() {
  flush_replies();
  uint32_t now = 0;
  {
    platform::MutexHold lock(&session_mutex());
    write_online_marker();
    now = static_cast<uint32_t>(deps_.clock.now_sec());
    if (take_early_upload(now)) {
      SULOG_WRITE(kTag, __LINE__, kEarlyUploadLog, kUploadTopic);
      upload();
    }
    if (periodic_upload_due(now)) {
      record_.last_upload_sec = now;
      last_due_sec_ = now;
      SULOG_WRITE(kTag, __LINE__, kPeriodicUploadLog, kUploadTopic);
      upload();
    }
  }
  WEB_LOG_WRITE(kConnectedStatus, static_cast<int>(now - record_.last_upload_sec),
                shared_.upload_cyc_time_sec);
}

// Called under the session mutex. A request becomes due 25 s after the pass that first
// sees it. A request whose window passed without a connected pass (a connect blocked the
// thread, or the session was down) is served at the next connected pass rather than
// dropped.
bool Session::take_early_upload(uint32_t now) {
  if (replace_state(&shared_.pub_now_flag, 1, 0)) {
    shared_.pub_now_due_sec = now + kEarlyUploadDelaySec;
  }
  uint32_t due = shared_.pub_now_due_sec;
  if (due == 0) return false;
  uint32_t since_due = now - due;  // unsigned: before the due time it is huge
  if (since_due > 0x7fffffffu) return false;
  shared_.pub_now_due_sec = 0;
  return true;
}

bool Session::periodic_upload_due(uint32_t now) const {
  return upload_due(record_.last_upload_sec, now,
                    static_cast<uint32_t>(shared_.upload_cyc_time_sec));
}

// One "$dp" frame, live or kept, counted either way; token receives what the delivery will
// be reported by. The session's own record publishes through the live session's client.
int Session::publish_frame(const std::string& frame, int* token) {
  const int rc = publish_tracked(&record_, record_.qos, kUploadTopic, frame.data(),
                                 static_cast<int>(frame.size()), token);
  records::count(rc == 0 ? records::Health::frames_sent : records::Health::frames_refused);
  return rc;
}

void Session::upload() {
  // Commands queued meanwhile are served between the frames.
  messages::FunctionSink sink([this](const std::string& frame) {
    serve_downlinks_locked();
    int token = 0;
    const int rc = publish_frame(frame, &token);
    // With the history on, tracked until the broker has it.
    if (rc == 0 && history_) track_live_frame(token, frame);
    return rc;
  });
  records::count(records::Health::uploads);
  // With the history on, a refused frame and the rest of its upload are kept rather than
  // lost, and go after the reconnect.
  messages::UploadOutcome out = messages::upload_all(
      sink, &kept_, history_ ? messages::AfterRefusal::build_rest : messages::AfterRefusal::stop);
  if (!history_ || out.unsent.empty()) return;
  SULOG_WRITE(kHistoryTag, __LINE__, "upload refused, %zu frames kept", out.unsent.size());
  keep_frames(std::move(out.unsent));
}

}  // namespace fsulink::mqtt
