#include "mqtt/session_history.h"

#include <algorithm>

#include "fsulink.h"
#include "messages/upload/data_point_upload.h"
#include "mqtt/session_link.h"
#include "mqtt/upload_due.h"
#include "platform/mutex_hold.h"
#include "records/health_counters.h"
#include "records/session_view.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "mqtt history";

}  // namespace

SessionHistory::SessionHistory(const records::LinkOptions& options, platform::Clock& clock)
    : options_(options),
      clock_(clock),
      store_(options.history_minutes, size_t{options.history_kib} * 1024) {
  if (!options_.history_dir.empty()) take_back();
}

// The snapshots a previous run kept in the directory come back into the store, in the
// order taken, to be replayed after the first connect; from then on every snapshot kept is
// written there too.
void SessionHistory::take_back() {
  dir_ = HistoryDir::open(options_.history_dir);
  if (!dir_) return;
  store_.store_in(&*dir_);
  // One file at a time: the store keeps them packed, and drops the oldest past its budget
  // (and their files) as it would have before the restart.
  dir_->load_each(clock_.now_sec(), int64_t{options_.history_minutes} * 60,
                  size_t{options_.history_kib} * 1024, [this](StoredSnapshot s) {
                    store_.keep_stored(s.taken_sec, std::move(s.frames), std::move(s.name));
                  });
}

// Due on the upload period, as the upload of a connected pass would be; the first one at
// once.
void SessionHistory::keep_offline_snapshot(messages::SignalObjectPool& pool) {
  const int64_t now = clock_.now_sec();
  const int64_t period = records::upload_period_sec();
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
    messages::upload_all(keep, &pool);
  }
  records::count(records::Health::uploads);
  SULOG_WRITE(kTag, __LINE__, "offline, snapshot of %zu frames kept", frames.size());
  store_.expire(now);
  store_.keep(now, std::move(frames));
}

void SessionHistory::keep_frames(std::vector<std::string> frames) {
  const int64_t now = clock_.now_sec();
  store_.expire(now);
  store_.keep(now, std::move(frames));
}

std::optional<std::chrono::milliseconds> SessionHistory::replay_wait(bool ready) const {
  if (!ready || store_.empty()) return std::nullopt;
  const int64_t left = next_replay_ms_ - clock_.monotonic_ms();
  return std::chrono::milliseconds(std::clamp<int64_t>(left, 0, options_.replay_interval_ms));
}

bool SessionHistory::replay_due(bool ready) {
  if (!ready || store_.empty()) return false;
  const int64_t now_ms = clock_.monotonic_ms();
  const int64_t left = next_replay_ms_ - now_ms;
  // A clock that stepped back by more than an interval does not hold the replay up.
  if (left > 0 && left <= static_cast<int64_t>(options_.replay_interval_ms)) return false;
  next_replay_ms_ = now_ms + options_.replay_interval_ms;
  return true;
}

void SessionHistory::frame_sent(int token) {
  if (store_.frame_sent(token)) note_delivered();
}

void SessionHistory::note_delivered() {
  if (store_.empty()) SULOG_WRITE(kTag, __LINE__, "every kept snapshot sent");
}

void SessionHistory::track_live_frame(int token, const std::string& frame) {
  if (token != 0) live_in_flight_.push_back({token, frame});
}

void SessionHistory::delivered(int token) {
  if (store_.delivered(token)) note_delivered();
  auto at = std::find_if(live_in_flight_.begin(), live_in_flight_.end(),
                         [token](const LiveFrame& f) { return f.token == token; });
  if (at != live_in_flight_.end()) live_in_flight_.erase(at);
}

void SessionHistory::link_lost() {
  store_.link_lost();
  if (live_in_flight_.empty()) return;
  std::vector<std::string> frames;
  for (LiveFrame& f : live_in_flight_) frames.push_back(std::move(f.frame));
  live_in_flight_.clear();
  SULOG_WRITE(kTag, __LINE__, "link lost, %zu frames in flight kept", frames.size());
  keep_frames(std::move(frames));
}

}  // namespace fsulink::mqtt
