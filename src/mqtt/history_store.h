#pragma once
// Snapshots kept while the session is offline, as the finished frames of each upload
// (each carries its own "Time"), so that they can be sent after the reconnect, oldest
// first. Bounded by age and by a byte budget: when a new snapshot does not fit, the
// oldest ones go, each with a run-log entry and a counter. A snapshot leaves the store
// only once the broker has every one of its frames (the delivery of each is complete); a
// frame refused stays for the next try, and frames still in flight when the link goes
// are sent again after the reconnect (a duplicate at the cloud carries the same "Time").
//
// Kept snapshots are held compressed, each against the one kept before it (the oldest
// whole), and unpacked only when sent. The budget charges the packed snapshots with their
// bookkeeping; beside them the store holds the newest one's bytes, which the next is
// packed against, and while the replay goes, the snapshot being sent.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "mqtt/history_dir.h"
#include "records/health_counters.h"

namespace fsulink::mqtt {

class HistoryStore {
 public:
  // minutes 0 keeps nothing (the store is off).
  HistoryStore(uint32_t minutes, size_t budget_bytes);

  bool enabled() const { return max_age_sec_ > 0; }
  // Keeps the frames of a snapshot taken at taken_sec, dropping the oldest kept ones
  // until it fits the budget. A snapshot larger than the whole budget is not kept.
  void keep(int64_t taken_sec, std::vector<std::string> frames);
  // The same for a snapshot already stored in the directory under this name (taken back
  // after a restart): it is not written again.
  void keep_stored(int64_t taken_sec, std::vector<std::string> frames, std::string name);
  // From now on each snapshot kept is also written to dir, and its file removed when it
  // leaves the store (delivered, dropped or expired). dir outlives the store.
  void store_in(HistoryDir* dir) { dir_ = dir; }
  // Drops the snapshots taken more than the kept minutes before now.
  void expire(int64_t now_sec);

  // The next frame to send, of the oldest snapshot (unpacked when first asked); null when
  // nothing is kept, or every frame of the oldest is in flight. Valid until the store
  // changes.
  const std::string* next_frame();
  // The frame from next_frame was accepted, with the token its delivery will be reported
  // by (0: nothing will be, it counts as delivered); true when its snapshot is now all
  // delivered and gone.
  bool frame_sent(int token = 0);
  // The delivery with this token is complete; true when that completed a snapshot.
  bool delivered(int token);
  // The link went: the frames in flight are sent again, from the first undelivered one.
  void link_lost();

  bool empty() const { return kept_.empty(); }
  size_t snapshots() const { return kept_.size(); }
  size_t bytes() const { return bytes_; }
  int64_t oldest_time() const { return kept_.empty() ? 0 : kept_.front().taken_sec; }

 private:
  struct Kept {
    int64_t taken_sec;
    std::string packed;           // against the previous snapshot's bytes; the oldest whole
                                  // unless it is being sent
    std::vector<uint32_t> sizes;  // of its frames, in order
    size_t sent;                  // leading frames handed to the library
  };
  static size_t cost(const Kept& k);
  void drop_oldest(records::Health counter, const char* why);
  void pop_oldest();
  bool accept(int64_t taken_sec, std::vector<std::string>& frames, std::string* name);
  bool rebase(const std::optional<std::string>& prefix, bool sending);
  bool unpack_oldest();
  void set_frame();
  bool settle();
  void recount();

  const int64_t max_age_sec_;
  const size_t budget_bytes_;
  std::deque<Kept> kept_;
  // Beside each kept snapshot, its file in the directory (empty when it has none).
  std::deque<std::string> files_;
  HistoryDir* dir_ = nullptr;
  std::string newest_;  // the newest kept snapshot's bytes: what the next is packed against
  std::string oldest_;  // the oldest's bytes once unpacked for sending, else empty
  std::string frame_;   // the frame next_frame hands out
  // Only the oldest snapshot is ever in flight: its leading frames the broker has, and the
  // tokens of those handed out after them (0 once delivered).
  size_t delivered_ = 0;
  std::vector<int> in_flight_;
  size_t bytes_ = 0;
};

}  // namespace fsulink::mqtt
