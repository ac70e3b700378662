/*
 * Exercises a store of past snapshots, each a list of frames under a time, limited by age in
 * minutes and by a byte budget. The tests fill it with keep() and read it back with two calls:
 * next_frame() shows the frame that is due without removing it, and frame_sent() moves past it.
 * Frame texts start with a tag and an index, so a short prefix shows what was sent and in which
 * order. Health counters and the run log are checked beside the store's own figures.
 */
#include "mqtt/snapshot_history.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "records/health_counters.h"
#include "support/temp_root.h"

using fsulink::mqtt::SnapshotHistory;
using fsulink::records::Health;
using ::testing::HasSubstr;

namespace {

// Times are passed in as seconds from this fixed start, so ages are exact and no test has to wait.
constexpr int64_t kT0 = 1700000000;

int64_t health(Health h) { return fsulink::records::health_values()[static_cast<size_t>(h)]; }

std::vector<std::string> frames_of(const std::string& tag, int count, size_t size = 100) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(count));
  // Tag "a" with the default size gives "a0" and 100 dots, 102 bytes. Equal arguments give equal
  // frames, so a test can work out the cost of a snapshot apart from the one it stored.
  for (int i = 0; i < count; ++i) out.push_back(tag + std::to_string(i) + std::string(size, '.'));
  return out;
}

// Everything the store would send, in order, each frame accepted.
std::vector<std::string> drain(SnapshotHistory& h) {
  std::vector<std::string> sent;
  while (const std::string* f = h.next_frame()) {
    // Copied before frame_sent(), which may end the life of the frame behind the pointer. Two
    // characters are enough for a one-letter tag and one digit.
    sent.push_back(f->substr(0, 2));
    h.frame_sent();
  }
  return sent;
}

class SnapshotHistoryTest : public fsulink::testing::TempRootTest {};

}  // namespace

TEST_F(SnapshotHistoryTest, OffKeepsNothing) {
  // Zero minutes turns the store off, however large the byte budget is.
  SnapshotHistory h(0, 1 << 20);
  EXPECT_FALSE(h.enabled());
  h.keep(kT0, frames_of("a", 1));
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(h.next_frame(), nullptr);
}

TEST_F(SnapshotHistoryTest, SendsOldestFirstFrameByFrameAndChargesWhatItHolds) {
  SnapshotHistory h(60, 1 << 20);
  h.keep(kT0, frames_of("a", 2));
  h.keep(kT0 + 60, frames_of("b", 1));
  EXPECT_EQ(h.snapshots(), 2u);
  EXPECT_EQ(h.bytes(),
            SnapshotHistory::cost(frames_of("a", 2)) + SnapshotHistory::cost(frames_of("b", 1)));
  EXPECT_EQ(health(Health::history_bytes_stored), static_cast<int64_t>(h.bytes()));
  EXPECT_EQ(h.oldest_time(), kT0);
  EXPECT_EQ(drain(h), (std::vector<std::string>{"a0", "a1", "b0"}));
  EXPECT_EQ(h.bytes(), 0u);
  // This counter adds up frames (2 + 1), while the stored count below falls back to zero as the
  // snapshots leave.
  EXPECT_EQ(health(Health::history_frames_replayed), 3);
  EXPECT_EQ(health(Health::history_snapshots_stored), 0);
}

// A frame that was not accepted stays first; the frames before it are not sent again.
TEST_F(SnapshotHistoryTest, ARefusedFrameStaysAndSentOnesAreNotRepeated) {
  SnapshotHistory h(60, 1 << 20);
  h.keep(kT0, frames_of("a", 3));
  h.keep(kT0 + 60, frames_of("b", 1));
  EXPECT_FALSE(h.frame_sent());                   // a0 accepted
  // Looking at a1 without calling frame_sent() stands for the refusal, so the drain below starts
  // with a1 again.
  EXPECT_EQ(h.next_frame()->substr(0, 2), "a1");  // a1 refused: asked again later
  EXPECT_EQ(h.snapshots(), 2u);
  EXPECT_EQ(drain(h), (std::vector<std::string>{"a1", "a2", "b0"}));
}

// When the budget is full the oldest snapshots go first, each logged and counted.
TEST_F(SnapshotHistoryTest, AFullBudgetDropsTheOldestFirst) {
  const size_t one = SnapshotHistory::cost(frames_of("x", 1));
  SnapshotHistory h(60, 3 * one);
  const char* tags[] = {"a", "b", "c", "d", "e"};
  // Three snapshots fill the budget exactly, so "d" pushes out "a" and "e" pushes out "b". The
  // kept counter still reaches 5, since it includes snapshots dropped later.
  for (int i = 0; i < 5; ++i) h.keep(kT0 + int64_t{60} * i, frames_of(tags[i], 1));
  EXPECT_EQ(h.snapshots(), 3u);
  EXPECT_LE(h.bytes(), 3 * one);
  EXPECT_EQ(health(Health::history_snapshots_dropped), 2);
  EXPECT_EQ(health(Health::history_snapshots_kept), 5);
  EXPECT_EQ(drain(h), (std::vector<std::string>{"c0", "d0", "e0"}));
  const std::string log = temp_root.read("/tmp/mqtt_run.log");
  EXPECT_THAT(log, HasSubstr("dropped (1 of 1 frames unsent), byte budget full"));
  // One larger than the whole budget is not kept and costs nothing kept.
  h.keep(kT0, frames_of("big", 1));
  // The frame alone is longer than four times the cost of a small snapshot, against a budget of
  // three. It must be turned away before room is made for it, or "big" would be lost for nothing.
  h.keep(kT0 + 1, frames_of("z", 1, 4 * one));
  EXPECT_EQ(h.snapshots(), 1u);
  EXPECT_THAT(temp_root.read("/tmp/mqtt_run.log"), HasSubstr("larger than the budget, not kept"));
}

TEST_F(SnapshotHistoryTest, SnapshotsOlderThanTheKeptMinutesExpire) {
  SnapshotHistory h(2, 1 << 20);
  h.keep(kT0, frames_of("a", 1));
  h.keep(kT0 + 60, frames_of("b", 1));
  h.keep(kT0 + 120, frames_of("c", 1));
  h.expire(kT0 + 120);
  EXPECT_EQ(h.snapshots(), 3u);  // exactly two minutes back is kept
  // Now "a" is 181 s old and "b" 121 s, both past the 120 s limit; "c" is 61 s old and stays.
  h.expire(kT0 + 181);
  EXPECT_EQ(h.snapshots(), 1u);
  EXPECT_EQ(health(Health::history_snapshots_expired), 2);
  EXPECT_EQ(drain(h), (std::vector<std::string>{"c0"}));
}
