#include "mqtt/session.h"

#include <utility>
#include <vector>

#include "logging/heartbeat.h"
#include "messages/upload/data_point_upload.h"
#include "mqtt/online_marker.h"
#include "mqtt/session_callbacks.h"
#include "mqtt/session_link.h"
#include "mqtt/session_state_word.h"
#include "mqtt/upload_due.h"
#include "platform/mutex_hold.h"
#include "records/health_counters.h"
#include "records/session_view.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "Create Mqtt";
constexpr const char kHistoryTag[] = "mqtt history";
constexpr const char kUploadTopic[] = "$dp";
constexpr const char kEarlyUploadLog[] = "set pub_topic:%s\r\n";
constexpr const char kPeriodicUploadLog[] = "pub_topic:%s\r\n";
constexpr const char kConnectedStatus[] = "MQTT 正常接入,%d秒前进行了数据推送(周期=%d 秒)";
// What the session's frame sink tells the upload of a frame the broker did not take.
constexpr int kFrameRefused = -1;
constexpr const char kStalledLog[] =
    "messages wait for their PUBACK longer than the broker wait: connection counted as lost";

}  // namespace

Session::Session(const MQTT_OPTIONS& launched, SessionDeps deps)
    : record_(launched),
      deps_(deps),
      options_(records::link_options()),
      queue_(deps.downlink_bounds),
      connect_({*record_, deps.clock, deps.clients, *this, *this, options_}, deps.broker_wait_ms) {
  if (options_.history_minutes > 0) history_.emplace(options_, deps_.clock);
  platform::MutexHold lock(&session_mutex());
  link_session(&*record_);
}

Session::~Session() {
  connect_.discard_client();
  platform::MutexHold lock(&session_mutex());
  unlink_session(&*record_);
}

void Session::connection_lost() { report_connection_lost(&*record_); }

void Session::message_arrived(const char* topic, int topic_length, const char* payload,
                              int length) {
  queue_arrival(queue_, topic, topic_length, payload, length);
}

bool Session::is_connected() const {
  return load_state(&record_->mqtt_socket) == MQ_STATE_CONNECTED;
}

void Session::serve_downlinks() { serve_slice(true); }

// At least one message each time, so a slow host still makes progress.
void Session::serve_slice(bool lock_each) {
  const int64_t until = deps_.clock.monotonic_ms() + kDownlinkSliceMs;
  while (std::optional<Downlink> message = queue_.pop()) {
    if (lock_each) {
      platform::MutexHold lock(&session_mutex());
      serve_downlink(&*record_, *message, this);
    } else {
      serve_downlink(&*record_, *message, this);
    }
    if (deps_.clock.monotonic_ms() >= until) break;
  }
  records::set_gauge(records::Health::downlink_queue_depth, static_cast<int64_t>(queue_.size()));
}

void Session::run_once(int64_t& next_pass_ms) {
  int64_t wake_ms = next_pass_ms;
  if (history_) {
    if (std::optional<std::chrono::milliseconds> replay = history_->replay_wait(replay_ready())) {
      wake_ms = std::min(wake_ms, deps_.clock.monotonic_ms() + replay->count());
    }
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
  int32_t* state = &record_->mqtt_socket;
  replace_state(state, MQ_STATE_LOST, MQ_STATE_RECONNECT);
  if (replace_state(state, MQ_STATE_RECONNECT, MQ_STATE_DISCONNECTED)) {
    record_->last_connect_sec = 0;  // a lost connection is re-made without the throttle
    records::count(records::Health::connection_losses);
    connect_.lost(static_cast<uint32_t>(deps_.clock.now_sec()));
  }
  switch (load_state(state)) {
    case MQ_STATE_DISCONNECTED:
      connect_.run();
      if (history_ && !is_connected()) history_->keep_offline_snapshot(kept_);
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
    // Held through both uploads; their publishes re-enter it (the mutex is recursive).
    platform::MutexHold lock(&session_mutex());
    write_online_marker();
    now = static_cast<uint32_t>(deps_.clock.now_sec());
    if (take_early_upload(now)) {
      SULOG_WRITE(kTag, __LINE__, kEarlyUploadLog, kUploadTopic);
      upload();
    }
    if (periodic_upload_due(now)) {
      record_->last_upload_sec = now;
      if (history_) history_->upload_made(now);
      SULOG_WRITE(kTag, __LINE__, kPeriodicUploadLog, kUploadTopic);
      upload();
    }
  }
  WEB_LOG_WRITE(kConnectedStatus, static_cast<int>(now - record_->last_upload_sec),
                records::upload_period_sec());
}

// Called under the session mutex. A request becomes due 25 s after the pass that first
// sees it. A request whose window passed without a connected pass (a connect blocked the
// thread, or the session was down) is served at the next connected pass rather than
// dropped.
bool Session::take_early_upload(uint32_t now) {
  if (records::take_early_upload_request()) {
    records::set_early_upload_due_sec(now + kEarlyUploadDelaySec);
  }
  const uint32_t due = records::early_upload_due_sec();
  if (due == 0) return false;
  const uint32_t since_due = now - due;  // unsigned: before the due time it is huge
  if (since_due > 0x7fffffffu) return false;
  records::set_early_upload_due_sec(0);
  return true;
}

bool Session::periodic_upload_due(uint32_t now) const {
  return upload_due(record_->last_upload_sec, now,
                    static_cast<uint32_t>(records::upload_period_sec()));
}

// One "$dp" frame, live or kept, counted either way; token receives what the delivery will
// be reported by.
bool Session::publish_frame(const std::string& frame, int* token) {
  const bool sent =
      PublishResult::sent == publish_session(handle(), record_->qos, kUploadTopic, frame.data(),
                                             static_cast<int>(frame.size()), token);
  records::count(sent ? records::Health::frames_sent : records::Health::frames_refused);
  return sent;
}

void Session::upload() {
  // Commands queued meanwhile are served between the frames; the session mutex is held.
  messages::FunctionSink sink([this](const std::string& frame) {
    serve_slice(false);
    int token = 0;
    if (!publish_frame(frame, &token)) return kFrameRefused;
    // With the history on, tracked until the broker has it.
    if (history_) history_->track_live_frame(token, frame);
    return 0;
  });
  records::count(records::Health::uploads);
  // With the history on, a refused frame and the rest of its upload are kept rather than
  // lost, and go after the reconnect.
  messages::UploadOutcome out = messages::upload_all(
      sink, &kept_, history_ ? messages::AfterRefusal::build_rest : messages::AfterRefusal::stop);
  if (!history_ || out.unsent.empty()) return;
  SULOG_WRITE(kHistoryTag, __LINE__, "upload refused, %zu frames kept", out.unsent.size());
  history_->keep_frames(std::move(out.unsent));
}

bool Session::replay_ready() const { return is_connected() && record_->last_upload_sec != 0; }

void Session::replay_history() {
  if (!history_ || !history_->replay_due(replay_ready())) return;
  platform::MutexHold lock(&session_mutex());  // re-entered by the frame's publish
  take_deliveries();                           // a frame in flight may have been delivered since
  const std::string* frame = history_->next_frame();
  if (frame == nullptr) return;
  int token = 0;
  if (publish_frame(*frame, &token)) history_->frame_sent(token);
}

// Once the client is gone no more deliveries come: those it reported count, and the
// replies and frames it still held go again on the next client.
void Session::client_gone() {
  take_deliveries();
  replies_.link_lost();
  if (history_) history_->link_lost();
}

void Session::take_deliveries() {
  for (int token : deliveries_.take()) {
    replies_.delivered(token);
    if (history_) history_->delivered(token);
  }
}

// Every answer is kept until the broker acknowledged it, and sent in order whenever the
// session is connected. Called while a downlink is served, under the session mutex, which
// the publish re-enters.
int Session::send_reply(const char* topic, const char* payload, int length, int qos) {
  replies_.keep(topic, std::string(payload, static_cast<size_t>(length)), qos);
  flush_replies();
  if (replies_.next_unsent() != nullptr) records::count(records::Health::replies_kept);
  return 0;
}

void Session::flush_replies() {
  take_deliveries();
  while (const KeptReply* reply = replies_.next_unsent()) {
    if (!is_connected()) return;
    int token = 0;
    const PublishResult result =
        publish_session(handle(), reply->qos, reply->topic.c_str(), reply->payload.data(),
                        static_cast<int>(reply->payload.size()), &token);
    if (result != PublishResult::sent) return;
    replies_.sent(token);
  }
}

// A broker that keeps the link up but acknowledges nothing.
void Session::check_stalled() {
  const MqttClient* client = connect_.client();
  if (client == nullptr || !is_connected() || !client->stalled()) return;
  SULOG_WRITE(kTag, __LINE__, kStalledLog);
  connection_lost();
}

}  // namespace fsulink::mqtt
