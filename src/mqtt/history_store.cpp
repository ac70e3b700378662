#include "mqtt/history_store.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

#include "fsulink.h"
#include "mqtt/snapshot_packing.h"
#include "platform/clock.h"
#include "records/health_counters.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "mqtt history";
constexpr const char kBudgetFull[] = "byte budget full";
constexpr const char kTooOld[] = "older than the kept minutes";
constexpr const char kUnreadable[] = "cannot be unpacked";

size_t offset_of(const std::vector<uint32_t>& sizes, size_t frame) {
  return std::accumulate(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(frame),
                         size_t{0});
}

}  // namespace

HistoryStore::HistoryStore(uint32_t minutes, size_t budget_bytes)
    : max_age_sec_(int64_t{minutes} * 60), budget_bytes_(budget_bytes) {}

size_t HistoryStore::cost(const Kept& k) {
  return sizeof(Kept) + k.packed.capacity() + k.sizes.capacity() * sizeof(uint32_t);
}

void HistoryStore::keep(int64_t taken_sec, std::vector<std::string> frames) {
  accept(taken_sec, frames, nullptr);
}

void HistoryStore::keep_stored(int64_t taken_sec, std::vector<std::string> frames,
                               std::string name) {
  if (!accept(taken_sec, frames, &name) && dir_ != nullptr) dir_->remove(name);
}

// Packs and keeps one snapshot; name is its file when it has one, else (with a directory)
// it is written now. False when it is not kept.
bool HistoryStore::accept(int64_t taken_sec, std::vector<std::string>& frames, std::string* name) {
  if (!enabled() || frames.empty()) return false;
  size_t total = 0;
  for (const std::string& f : frames) total += f.size();
  std::string bytes;
  bytes.reserve(total);
  std::vector<uint32_t> sizes;
  sizes.reserve(frames.size());
  for (const std::string& f : frames) {
    bytes += f;
    sizes.push_back(static_cast<uint32_t>(f.size()));
  }
  std::optional<std::string> packed = pack_snapshot(bytes, kept_.empty() ? "" : newest_);
  if (!packed) {
    SULOG_WRITE(kTag, __LINE__, "snapshot of %s cannot be packed, not kept",
                platform::local_time_text(taken_sec).c_str());
    records::count(records::Health::history_snapshots_dropped);
    return false;
  }
  Kept k{taken_sec, std::move(*packed), std::move(sizes), 0};
  // Packed against its prefix it is as small as it will ever be: if even that does not
  // fit, nothing is dropped for it.
  const size_t least = cost(k);
  if (least > budget_bytes_) {
    SULOG_WRITE(kTag, __LINE__, "snapshot of %s (%zu bytes) larger than the budget, not kept",
                platform::local_time_text(taken_sec).c_str(), least);
    records::count(records::Health::history_snapshots_dropped);
    return false;
  }
  std::string file;
  if (name != nullptr) {
    file = std::move(*name);
  } else if (dir_ != nullptr) {
    file = dir_->write(taken_sec, frames).value_or(std::string());
  }
  frames.clear();
  kept_.push_back(std::move(k));
  files_.push_back(std::move(file));
  newest_ = std::move(bytes);
  recount();
  records::count(records::Health::history_snapshots_kept);
  while (kept_.size() > 1 && bytes_ > budget_bytes_)
    drop_oldest(records::Health::history_snapshots_dropped, kBudgetFull);
  // Alone it is packed whole, which may no longer fit.
  if (bytes_ > budget_bytes_) drop_oldest(records::Health::history_snapshots_dropped, kBudgetFull);
  recount();
  return true;
}

void HistoryStore::expire(int64_t now_sec) {
  while (!kept_.empty() && kept_.front().taken_sec < now_sec - max_age_sec_)
    drop_oldest(records::Health::history_snapshots_expired, kTooOld);
}

const std::string* HistoryStore::next_frame() {
  while (!kept_.empty() && oldest_.empty() && !unpack_oldest())
    drop_oldest(records::Health::history_snapshots_dropped, kUnreadable);
  if (kept_.empty() || kept_.front().sent >= kept_.front().sizes.size()) return nullptr;
  return &frame_;
}

bool HistoryStore::frame_sent(int token) {
  if (next_frame() == nullptr) return false;
  Kept& k = kept_.front();
  records::count(records::Health::history_frames_replayed);
  in_flight_.push_back(token);
  if (++k.sent < k.sizes.size()) set_frame();
  return settle();
}

bool HistoryStore::delivered(int token) {
  if (token == 0 || kept_.empty()) return false;
  auto at = std::find(in_flight_.begin(), in_flight_.end(), token);
  if (at == in_flight_.end()) return false;
  *at = 0;
  return settle();
}

// Counts the delivered frames at the front of the flight; the snapshot goes once all are.
bool HistoryStore::settle() {
  size_t done = 0;
  while (done < in_flight_.size() && in_flight_[done] == 0) ++done;
  in_flight_.erase(in_flight_.begin(), in_flight_.begin() + static_cast<std::ptrdiff_t>(done));
  delivered_ += done;
  if (delivered_ < kept_.front().sizes.size()) return false;
  pop_oldest();
  return true;
}

void HistoryStore::link_lost() {
  if (kept_.empty()) return;
  in_flight_.clear();
  kept_.front().sent = delivered_;
  if (!oldest_.empty()) set_frame();
}

// Unpacks the oldest snapshot (packed whole) for sending; false when it cannot be.
bool HistoryStore::unpack_oldest() {
  const Kept& k = kept_.front();
  std::optional<std::string> bytes = unpack_snapshot(k.packed, "");
  if (!bytes || bytes->empty() || bytes->size() != offset_of(k.sizes, k.sizes.size())) return false;
  oldest_ = std::move(*bytes);
  set_frame();
  return true;
}

void HistoryStore::set_frame() {
  const Kept& k = kept_.front();
  if (k.sent >= k.sizes.size()) return;  // every frame in flight: nothing to hand out
  frame_.assign(oldest_, offset_of(k.sizes, k.sent), k.sizes[k.sent]);
}

void HistoryStore::drop_oldest(records::Health counter, const char* why) {
  const Kept& k = kept_.front();
  SULOG_WRITE(kTag, __LINE__, "snapshot of %s dropped (%zu of %zu frames unsent), %s",
              platform::local_time_text(k.taken_sec).c_str(), k.sizes.size() - k.sent,
              k.sizes.size(), why);
  records::count(counter);
  pop_oldest();
}

// Removes the oldest snapshot. The one after it was packed against it: while sending it
// is unpacked at once to go next, otherwise packed anew whole. One that cannot be goes
// too, with its entry.
void HistoryStore::pop_oldest() {
  const bool sending = !oldest_.empty();
  std::optional<std::string> prefix;
  if (kept_.size() > 1) {
    prefix = sending ? std::move(oldest_) : unpack_snapshot(kept_.front().packed, "");
  }
  kept_.pop_front();
  if (dir_ != nullptr && !files_.front().empty()) dir_->remove(files_.front());
  files_.pop_front();
  delivered_ = 0;
  in_flight_.clear();
  oldest_ = std::string();
  frame_ = std::string();
  if (!kept_.empty() && !rebase(prefix, sending)) {
    recount();
    drop_oldest(records::Health::history_snapshots_dropped, kUnreadable);
    return;
  }
  if (kept_.empty()) newest_ = std::string();
  recount();
}

bool HistoryStore::rebase(const std::optional<std::string>& prefix, bool sending) {
  if (!prefix) return false;
  std::optional<std::string> bytes = unpack_snapshot(kept_.front().packed, *prefix);
  if (!bytes) return false;
  if (sending) {
    oldest_ = std::move(*bytes);
    set_frame();
    return true;
  }
  std::optional<std::string> whole = pack_snapshot(*bytes, "");
  if (!whole) return false;
  kept_.front().packed = std::move(*whole);
  return true;
}

void HistoryStore::recount() {
  bytes_ = 0;
  for (const Kept& k : kept_) bytes_ += cost(k);
  records::set_gauge(records::Health::history_snapshots_stored, static_cast<int64_t>(kept_.size()));
  records::set_gauge(records::Health::history_bytes_stored, static_cast<int64_t>(bytes_));
}

}  // namespace fsulink::mqtt
