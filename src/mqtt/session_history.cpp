// The session's side of the snapshot history: uploads that fall due while offline are
// built and kept; after the reconnect, once the live upload went, they follow one frame
// per replay interval, between the downlinks and the passes, so that neither commands
// nor live data wait behind them.
#include <algorithm>

#include "logging/log_escape.h"
#include "messages/upload/data_point_upload.h"
#include "mqtt/publish.h"
#include "mqtt/session_link.h"
#include "mqtt/session_state.h"
#include "mqtt/session_state_word.h"
#include "platform/mutex_hold.h"
#include "records/health_counters.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "mqtt history";

}  // namespace

// The snapshots a previous run kept in the directory come back into the store, in the
// order taken, to be replayed after the first connect; from then on every snapshot kept is
// written there too.
void Session::take_back_history() {
  history_dir_ = HistoryDir::open(options_.history_dir);
  if (!history_dir_) return;
  history_->store_in(&*history_dir_);
  // One file at a time: the store keeps them packed, and drops the oldest past its budget
  // (and their files) as it would have before the restart.
  history_dir_->load_each(deps_.clock.now_sec(), int64_t{options_.history_minutes} * 60,
                          size_t{options_.history_kib} * 1024, [this](StoredSnapshot s) {
                            history_->keep_stored(s.taken_sec, std::move(s.frames),
                                                  std::move(s.name));
                          });
}

// Called in a pass that found the session offline. Due on the upload period, as the
// upload of a connected pass would be; the first one at once.
void Session::keep_offline_snapshot() {
  const int64_t now = deps_.clock.now_sec();
  const int64_t period = shared_.upload_cyc_time_sec;
  const bool due = upload_due(static_cast<uint32_t>(last_due_sec_), static_cast<uint32_t>(now),
                              static_cast<uint32_t>(period));
  if (!due) return;
  last_due_sec_ = now;
  std::vector<std::string> frames;
  messages::FunctionSink keep([&frames](const std::string& frame) {
    frames.push_back(frame);
    return 0;
  });
  {
    platform::MutexHold lock(&session_mutex());
    messages::upload_all(keep, &kept_);
  }
  records::count(records::Health::uploads);
  SULOG_WRITE(kTag, __LINE__, "offline, snapshot of %zu frames kept", frames.size());
  history_->expire(now);
  history_->keep(now, std::move(frames));
}

// Frames that did not reach the broker, kept now as a snapshot of their own.
void Session::keep_frames(std::vector<std::string> frames) {
  const int64_t now = deps_.clock.now_sec();
  history_->expire(now);
  history_->keep(now, std::move(frames));
}

bool Session::replay_ready() const {
  return history_ && !history_->empty() && load_state(&record_.mqtt_socket) == MQ_STATE_CONNECTED &&
         record_.last_upload_sec != 0;
}

std::optional<std::chrono::milliseconds> Session::replay_wait() {
  if (!replay_ready()) return std::nullopt;
  const int64_t left = next_replay_ms_ - deps_.clock.monotonic_ms();
  return std::chrono::milliseconds(std::clamp<int64_t>(left, 0, options_.replay_interval_ms));
}

void Session::replay_history() {
  if (!replay_ready()) return;
  const int64_t now_ms = deps_.clock.monotonic_ms();
  const int64_t left = next_replay_ms_ - now_ms;
  // A clock that stepped back by more than an interval does not hold the replay up.
  if (left > 0 && left <= static_cast<int64_t>(options_.replay_interval_ms)) return;
  next_replay_ms_ = now_ms + options_.replay_interval_ms;
  platform::MutexHold lock(&session_mutex());
  take_deliveries();  // a frame in flight may have been delivered since
  const std::string* frame = history_->next_frame();
  if (frame == nullptr) return;
  int token = 0;
  const int rc = publish_frame(*frame, &token);
  if (rc == 0 && history_->frame_sent(token)) note_snapshot_delivered();
}

void Session::note_snapshot_delivered() {
  if (history_->empty()) SULOG_WRITE(kTag, __LINE__, "every kept snapshot sent");
}

// A live upload's frames stay copied until the broker has them: those still in flight
// when the link goes are kept as a snapshot of their own and sent after the reconnect.
void Session::track_live_frame(int token, const std::string& frame) {
  if (token != 0) live_in_flight_.push_back({token, frame});
}

void Session::history_delivered(int token) {
  if (!history_) return;
  if (history_->delivered(token)) note_snapshot_delivered();
  auto at = std::find_if(live_in_flight_.begin(), live_in_flight_.end(),
                         [token](const LiveFrame& f) { return f.token == token; });
  if (at != live_in_flight_.end()) live_in_flight_.erase(at);
}

void Session::history_link_lost() {
  if (!history_) return;
  history_->link_lost();
  if (live_in_flight_.empty()) return;
  std::vector<std::string> frames;
  for (LiveFrame& f : live_in_flight_) frames.push_back(std::move(f.frame));
  live_in_flight_.clear();
  SULOG_WRITE(kTag, __LINE__, "link lost, %zu frames in flight kept", frames.size());
  keep_frames(std::move(frames));
}

}  // namespace fsulink::mqtt
