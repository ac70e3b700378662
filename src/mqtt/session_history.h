#pragma once
// The session's use of the snapshot history (with mqtt_history_minutes > 0): uploads that
// fall due while offline are built and kept in the store (and in mqtt_history_dir, when
// set); after the reconnect, once the live upload went, they follow one frame per replay
// interval, between the downlinks and the passes, so that neither commands nor live data
// wait behind them. A live upload's frames stay copied until the broker has them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "messages/upload/signal_pool.h"
#include "mqtt/history_dir.h"
#include "mqtt/history_store.h"
#include "platform/clock.h"
#include "records/link_options.h"

namespace fsulink::mqtt {

class SessionHistory {
 public:
  // The snapshots a previous run kept in the directory come back into the store.
  SessionHistory(const records::LinkOptions& options, platform::Clock& clock);
  SessionHistory(const SessionHistory&) = delete;
  SessionHistory& operator=(const SessionHistory&) = delete;

  // A live upload was made at now_sec: the next offline one is due a period later.
  void upload_made(int64_t now_sec) { last_due_sec_ = now_sec; }
  // In a pass that found the session offline: a snapshot kept when an upload is due.
  void keep_offline_snapshot(messages::SignalObjectPool& pool);
  // Frames that did not reach the broker, kept as a snapshot of their own.
  void keep_frames(std::vector<std::string> frames);

  // ready: connected, with this connection's live upload made. How long until the next
  // kept frame is due; none when nothing waits.
  std::optional<std::chrono::milliseconds> replay_wait(bool ready) const;
  // True when the next kept frame is due now; the one after it is then an interval later.
  bool replay_due(bool ready);
  // The frame to send; null when none waits.
  const std::string* next_frame() { return store_.next_frame(); }
  void frame_sent(int token);

  // A live upload's frame the broker has not acknowledged yet (token 0: nothing to track).
  void track_live_frame(int token, const std::string& frame);
  void delivered(int token);
  // The client is gone: kept frames in flight go again, live frames in flight are kept.
  void link_lost();

 private:
  void take_back();
  void note_delivered();

  const records::LinkOptions& options_;
  platform::Clock& clock_;
  std::optional<HistoryDir> dir_;  // with mqtt_history_dir set only; outlives store_
  HistoryStore store_;
  int64_t last_due_sec_ = 0;  // the last upload made or kept
  int64_t next_replay_ms_ = 0;
  struct LiveFrame {
    int token;
    std::string frame;
  };
  std::vector<LiveFrame> live_in_flight_;
};

}  // namespace fsulink::mqtt
