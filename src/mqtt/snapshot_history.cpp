/*
 * Queues the finished frames of offline snapshots and hands them back one at a time from the
 * front. keep() charges each snapshot against the byte budget and evicts from the front until it
 * fits, while expire() evicts by age. next_frame() and frame_sent() work as a pair: the second
 * advances the front snapshot's sent index and removes it after its last frame. bytes_ stays equal
 * to the sum of the stored costs, and the gauges are republished whenever a snapshot enters or
 * leaves.
 */
#include "mqtt/snapshot_history.h"

#include <utility>

#include "fsulink.h"
#include "platform/clock.h"
#include "records/health_counters.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "mqtt history";
constexpr const char kBudgetFull[] = "byte budget full";
constexpr const char kTooOld[] = "older than the kept minutes";

}  // namespace

SnapshotHistory::SnapshotHistory(uint32_t minutes, size_t budget_bytes)
    : max_age_sec_(int64_t{minutes} * 60), budget_bytes_(budget_bytes) {}

size_t SnapshotHistory::cost(const std::vector<std::string>& frames) {
  // Charges capacities rather than lengths, since capacity is what the heap holds; keep()
  // therefore shrinks the strings and the vector before asking.
  size_t total = sizeof(Kept) + frames.capacity() * sizeof(std::string);
  for (const std::string& f : frames) total += f.capacity() + 1;
  return total;
}

void SnapshotHistory::keep(int64_t taken_sec, std::vector<std::string> frames) {
  if (!enabled() || frames.empty()) return;
  for (std::string& f : frames) f.shrink_to_fit();
  frames.shrink_to_fit();
  const size_t need = cost(frames);
  // Tested before evicting: otherwise an oversized snapshot would empty the whole store and still
  // not fit.
  if (need > budget_bytes_) {
    SULOG_WRITE(kTag, __LINE__, "snapshot of %s (%zu bytes) larger than the budget, not kept",
                platform::local_time_text(taken_sec).c_str(), need);
    records::count(records::Health::history_snapshots_dropped);
    return;
  }
  while (!kept_.empty() && bytes_ + need > budget_bytes_)
    drop_oldest(records::Health::history_snapshots_dropped, kBudgetFull);
  kept_.push_back({taken_sec, std::move(frames), 0, need});
  bytes_ += need;
  records::count(records::Health::history_snapshots_kept);
  publish_gauges();
}

void SnapshotHistory::expire(int64_t now_sec) {
  // Stops at the first snapshot young enough, which relies on keep() being called in time order.
  // With 10 minutes, one taken at 1000 stays at 1600 and goes at 1601.
  while (!kept_.empty() && kept_.front().taken_sec < now_sec - max_age_sec_)
    drop_oldest(records::Health::history_snapshots_expired, kTooOld);
}

const std::string* SnapshotHistory::next_frame() const {
  if (kept_.empty()) return nullptr;
  const Kept& k = kept_.front();
  // The index is in range because keep() refuses an empty frame list and frame_sent() removes the
  // snapshot once sent reaches its size.
  return &k.frames[k.sent];
}

bool SnapshotHistory::frame_sent() {
  if (kept_.empty()) return false;
  Kept& k = kept_.front();
  records::count(records::Health::history_frames_replayed);
  if (++k.sent < k.frames.size()) return false;
  bytes_ -= k.cost;
  kept_.pop_front();
  publish_gauges();
  return true;
}

void SnapshotHistory::drop_oldest(records::Health counter, const char* why) {
  const Kept& k = kept_.front();
  SULOG_WRITE(kTag, __LINE__, "snapshot of %s dropped (%zu of %zu frames unsent), %s",
              platform::local_time_text(k.taken_sec).c_str(), k.frames.size() - k.sent,
              k.frames.size(), why);
  records::count(counter);
  bytes_ -= k.cost;
  kept_.pop_front();
  publish_gauges();
}

void SnapshotHistory::publish_gauges() const {
  records::set_gauge(records::Health::history_snapshots_stored, static_cast<int64_t>(kept_.size()));
  records::set_gauge(records::Health::history_bytes_stored, static_cast<int64_t>(bytes_));
}

}  // namespace fsulink::mqtt
