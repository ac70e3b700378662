#pragma once
// Snapshots kept while the session is offline, as the finished frames of each upload
// (each carries its own "Time"), so that they can be sent after the reconnect, oldest
// first. Bounded by age and by a byte budget: when a new snapshot does not fit, the
// oldest ones go, each with a run-log entry and a counter. A snapshot leaves the store
// only once every one of its frames was accepted; a frame refused stays for the next try.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "records/health_counters.h"

namespace fsulink::mqtt {

class SnapshotHistory {
 public:
  // minutes 0 keeps nothing (the store is off).
  SnapshotHistory(uint32_t minutes, size_t budget_bytes);

  bool enabled() const { return max_age_sec_ > 0; }
  // Keeps the frames of a snapshot taken at taken_sec, dropping the oldest kept ones
  // until it fits the budget. A snapshot larger than the whole budget is not kept.
  void keep(int64_t taken_sec, std::vector<std::string> frames);
  // Drops the snapshots taken more than the kept minutes before now.
  void expire(int64_t now_sec);

  // The next frame to send, of the oldest snapshot; null when nothing is kept. Valid
  // until the store changes.
  const std::string* next_frame() const;
  // The frame from next_frame was accepted; true when its snapshot is now all sent.
  bool frame_sent();

  bool empty() const { return kept_.empty(); }
  size_t snapshots() const { return kept_.size(); }
  size_t bytes() const { return bytes_; }
  int64_t oldest_time() const { return kept_.empty() ? 0 : kept_.front().taken_sec; }

  // The memory a snapshot of these frames holds in the store, as charged to the budget.
  static size_t cost(const std::vector<std::string>& frames);

 private:
  struct Kept {
    int64_t taken_sec;
    std::vector<std::string> frames;
    size_t sent;  // leading frames already accepted
    size_t cost;
  };
  void drop_oldest(records::Health counter, const char* why);
  void publish_gauges() const;

  const int64_t max_age_sec_;
  const size_t budget_bytes_;
  std::deque<Kept> kept_;
  size_t bytes_ = 0;
};

}  // namespace fsulink::mqtt
