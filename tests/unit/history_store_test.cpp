#include "mqtt/history_store.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mqtt/history_dir.h"
#include "records/health_counters.h"
#include "support/temp_root.h"

using fsulink::mqtt::HistoryStore;
using fsulink::records::Health;
using ::testing::HasSubstr;

namespace {

constexpr int64_t kT0 = 1700000000;

int64_t health(Health h) { return fsulink::records::health_values()[static_cast<size_t>(h)]; }

// Frames that start with the tag and the frame's number, filled with bytes that do not
// compress, so that what the store charges follows their size.
std::vector<std::string> frames_of(const std::string& tag, int count, size_t size = 1000) {
  std::vector<std::string> out;
  uint32_t seed = 2166136261u;
  for (char c : tag) seed = (seed ^ static_cast<uint8_t>(c)) * 16777619u;
  for (int i = 0; i < count; ++i) {
    std::string f = tag + std::to_string(i);
    for (size_t j = 0; j < size; ++j) {
      seed = seed * 1664525u + 1013904223u;
      f += static_cast<char>(seed >> 24);
    }
    out.push_back(std::move(f));
  }
  return out;
}

// What a store charges for these snapshots, kept one after another with room to spare
// (the counters left as they were before).
size_t cost_of(const std::vector<std::vector<std::string>>& snapshots) {
  const fsulink::records::HealthValues before = fsulink::records::health_values();
  HistoryStore probe(60, 1 << 26);
  int64_t t = kT0;
  for (const auto& s : snapshots) probe.keep(t++, s);
  const size_t bytes = probe.bytes();
  fsulink::records::reset_health();
  for (size_t i = 0; i < before.size(); ++i)
    fsulink::records::count(static_cast<Health>(i), before[i]);
  return bytes;
}

// A frame of an upload at 100 signals whose values are the round's: about a tenth of them
// change from one round to the next.
std::string upload_frame(int device, int round) {
  std::string f = R"({ "content": "{ \"fsuid\": \"\", \"Time\": \"2026-12-24 10:)" +
                  std::to_string(10 + round) + R"(:00\", \"devlist\": [ { \"dev\": \"device-)" +
                  std::to_string(device) + R"(\", \"idlist\": [ )";
  for (int s = 0; s < 100; ++s) {
    const int value = s % 10 == round % 10 ? s * 977 + round * 31 : s * 977;
    f += R"({ \"id\": \"sig-)" + std::to_string(s) + R"(\", \"Value\": \")" +
         std::to_string(value / 7.0) + R"(\" }, )";
  }
  return f + "] } ] }\" }";
}

std::vector<std::string> upload_of(int round, int frames) {
  std::vector<std::string> out;
  for (int d = 0; d < frames; ++d) out.push_back(upload_frame(d, round));
  return out;
}

// Everything the store would send, in order, each frame accepted.
std::vector<std::string> drain(HistoryStore& h) {
  std::vector<std::string> sent;
  while (const std::string* f = h.next_frame()) {
    sent.push_back(f->substr(0, 2));
    h.frame_sent();
  }
  return sent;
}

class HistoryStoreTest : public fsulink::testing::TempRootTest {};

}  // namespace

TEST_F(HistoryStoreTest, OffKeepsNothing) {
  HistoryStore h(0, 1 << 20);
  EXPECT_FALSE(h.enabled());
  h.keep(kT0, frames_of("a", 1));
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(h.next_frame(), nullptr);
}

TEST_F(HistoryStoreTest, SendsOldestFirstFrameByFrameAndChargesWhatItHolds) {
  HistoryStore h(60, 1 << 20);
  h.keep(kT0, frames_of("a", 2));
  h.keep(kT0 + 60, frames_of("b", 1));
  EXPECT_EQ(h.snapshots(), 2u);
  EXPECT_EQ(h.bytes(), cost_of({frames_of("a", 2), frames_of("b", 1)}));
  EXPECT_EQ(health(Health::history_bytes_stored), static_cast<int64_t>(h.bytes()));
  EXPECT_EQ(h.oldest_time(), kT0);
  EXPECT_EQ(drain(h), (std::vector<std::string>{"a0", "a1", "b0"}));
  EXPECT_EQ(h.bytes(), 0u);
  EXPECT_EQ(health(Health::history_frames_replayed), 3);
  EXPECT_EQ(health(Health::history_snapshots_stored), 0);
}

// A frame that was not accepted stays first; the frames before it are not sent again.
TEST_F(HistoryStoreTest, ARefusedFrameStaysAndSentOnesAreNotRepeated) {
  HistoryStore h(60, 1 << 20);
  h.keep(kT0, frames_of("a", 3));
  h.keep(kT0 + 60, frames_of("b", 1));
  EXPECT_FALSE(h.frame_sent());                   // a0 accepted
  EXPECT_EQ(h.next_frame()->substr(0, 2), "a1");  // a1 refused: asked again later
  EXPECT_EQ(h.snapshots(), 2u);
  EXPECT_EQ(drain(h), (std::vector<std::string>{"a1", "a2", "b0"}));
}

// When the budget is full the oldest snapshots go first, each logged and counted.
TEST_F(HistoryStoreTest, AFullBudgetDropsTheOldestFirst) {
  // Room for three such snapshots and a little more, never a fourth.
  const size_t three = cost_of({frames_of("a", 1), frames_of("b", 1), frames_of("c", 1)});
  const size_t budget = three + 100;
  HistoryStore h(60, budget);
  const char* tags[] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5; ++i) {
    h.keep(kT0 + int64_t{60} * i, frames_of(tags[i], 1));
    EXPECT_LE(h.bytes(), budget);
  }
  EXPECT_EQ(h.snapshots(), 3u);
  EXPECT_EQ(health(Health::history_snapshots_dropped), 2);
  EXPECT_EQ(health(Health::history_snapshots_kept), 5);
  EXPECT_EQ(drain(h), (std::vector<std::string>{"c0", "d0", "e0"}));
  const std::string log = temp_root.read("/tmp/mqtt_run.log");
  EXPECT_THAT(log, HasSubstr("dropped (1 of 1 frames unsent), byte budget full"));
  // One larger than the whole budget is not kept and costs nothing kept.
  h.keep(kT0, frames_of("big", 1));
  h.keep(kT0 + 1, frames_of("z", 1, budget));
  EXPECT_EQ(h.snapshots(), 1u);
  EXPECT_THAT(temp_root.read("/tmp/mqtt_run.log"), HasSubstr("larger than the budget, not kept"));
}

TEST_F(HistoryStoreTest, SnapshotsOlderThanTheKeptMinutesExpire) {
  HistoryStore h(2, 1 << 20);
  h.keep(kT0, frames_of("a", 1));
  h.keep(kT0 + 60, frames_of("b", 1));
  h.keep(kT0 + 120, frames_of("c", 1));
  h.expire(kT0 + 120);
  EXPECT_EQ(h.snapshots(), 3u);  // exactly two minutes back is kept
  h.expire(kT0 + 181);
  EXPECT_EQ(h.snapshots(), 1u);
  EXPECT_EQ(health(Health::history_snapshots_expired), 2);
  EXPECT_EQ(drain(h), (std::vector<std::string>{"c0"}));
}

// A replayed frame is byte for byte the frame that was kept, whatever happened to the
// snapshots packed before it: sent, dropped for the budget, expired, or refused midway.
TEST_F(HistoryStoreTest, EveryReplayedFrameIsTheFrameKept) {
  const size_t one = cost_of({upload_of(0, 3)});
  HistoryStore h(5, 3 * one);
  std::vector<std::vector<std::string>> kept;  // as handed to the store, oldest first
  for (int round = 0; round < 12; ++round) kept.push_back(upload_of(round, 3));
  std::vector<std::string> sent;
  auto send = [&h, &sent](int frames) {
    for (int i = 0; i < frames; ++i) {
      const std::string* f = h.next_frame();
      if (f == nullptr) return;
      sent.push_back(*f);
      h.frame_sent();
    }
  };
  for (int round = 0; round < 12; ++round) {
    h.keep(kT0 + int64_t{60} * round, kept[static_cast<size_t>(round)]);
    h.expire(kT0 + int64_t{60} * round);
    if (round == 8) send(4);  // the first snapshot left whole, the next one begun
    EXPECT_LE(h.bytes(), 3 * one);
  }
  send(1000);
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(h.bytes(), 0u);
  // Packed against each other, 12 snapshots fit where 3 would whole; only the 5-minute age
  // bound drops any: rounds 0 to 2 by round 8, when 3 is sent and 4 begun; then the rest
  // of 4, and 5.
  EXPECT_EQ(health(Health::history_snapshots_dropped), 0);
  EXPECT_EQ(health(Health::history_snapshots_expired), 5);
  std::vector<std::string> expected = kept[3];
  expected.push_back(kept[4][0]);
  for (int round = 6; round < 12; ++round)
    for (const std::string& f : kept[static_cast<size_t>(round)]) expected.push_back(f);
  ASSERT_EQ(sent.size(), expected.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], expected[i]) << "frame " << i;
}

// Dropping for the budget re-packs the new oldest snapshot whole; the bytes stay exact and
// the budget holds at each step.
TEST_F(HistoryStoreTest, DropsForTheBudgetKeepTheRestExact) {
  const size_t one = cost_of({upload_of(0, 2)});
  HistoryStore h(60, 2 * one);
  for (int round = 0; round < 30; ++round) {
    h.keep(kT0 + round, upload_of(round, 2));
    EXPECT_LE(h.bytes(), 2 * one);
  }
  EXPECT_GT(h.snapshots(), 2u);
  EXPECT_GT(health(Health::history_snapshots_dropped), 0);
  const int first = 30 - static_cast<int>(h.snapshots());
  for (int round = first; round < 30; ++round) {
    for (const std::string& f : upload_of(round, 2)) {
      const std::string* got = h.next_frame();
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(*got, f) << "round " << round;
      h.frame_sent();
    }
  }
  EXPECT_EQ(h.next_frame(), nullptr);
}

namespace {

// A snapshot leaves only once the broker has each of its frames; those in flight when the
// link goes are handed out again, from the first one not delivered.
TEST_F(HistoryStoreTest, ASnapshotLeavesOnlyWhenEveryFrameIsDelivered) {
  HistoryStore h(60, 1 << 20);
  h.keep(kT0, frames_of("a", 3));
  h.keep(kT0 + 60, frames_of("b", 1));
  std::vector<std::string> handed;
  auto hand = [&](int token) {
    const std::string* f = h.next_frame();
    if (f == nullptr) return false;
    handed.push_back(f->substr(0, 2));  // its tag and number
    return h.frame_sent(token);
  };
  EXPECT_FALSE(hand(11));
  EXPECT_FALSE(hand(12));
  EXPECT_FALSE(hand(13));
  EXPECT_EQ(h.next_frame(), nullptr);  // all of "a" in flight: "b" waits its turn
  EXPECT_FALSE(h.delivered(12));       // out of order: a0 still missing
  EXPECT_FALSE(h.delivered(99));       // not ours
  EXPECT_FALSE(h.delivered(11));
  h.link_lost();  // a2 in flight: handed out again
  EXPECT_FALSE(hand(21));
  EXPECT_EQ(h.snapshots(), 2u);
  EXPECT_TRUE(h.delivered(21));
  EXPECT_EQ(h.snapshots(), 1u);
  EXPECT_TRUE(hand(0));  // nothing to wait for: delivered once taken
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(handed, (std::vector<std::string>{"a0", "a1", "a2", "a2", "b0"}));
}

}  // namespace

namespace {

size_t files_in(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

// With a directory, each snapshot kept is also a file there, and the file goes whichever
// way the snapshot leaves the store: delivered, dropped for the budget, or expired.
TEST_F(HistoryStoreTest, EachKeptSnapshotIsAFileUntilItLeavesTheStore) {
  const std::string dir = temp_root.root() + "/history";
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  std::optional<fsulink::mqtt::HistoryDir> disk = fsulink::mqtt::HistoryDir::open(dir);
  ASSERT_TRUE(disk.has_value());
  struct Case {
    const char* way;
    std::function<void(HistoryStore&)> leave;
  };
  const Case cases[] = {
      {"delivered", [](HistoryStore& h) { drain(h); }},
      {"expired", [](HistoryStore& h) { h.expire(kT0 + 3600 * 24); }},
  };
  for (const Case& c : cases) {
    HistoryStore h(60, 1 << 20);
    h.store_in(&*disk);
    h.keep(kT0, frames_of("a", 2));
    h.keep(kT0 + 60, frames_of("b", 1));
    EXPECT_EQ(files_in(dir), 2u) << c.way;
    c.leave(h);
    EXPECT_TRUE(h.empty()) << c.way;
    EXPECT_EQ(files_in(dir), 0u) << c.way;
  }
  // Dropped for the budget: the oldest file goes with its snapshot.
  HistoryStore small(60, cost_of({frames_of("a", 2, 100000)}) * 3 / 2);
  small.store_in(&*disk);
  small.keep(kT0, frames_of("a", 2, 100000));
  small.keep(kT0 + 60, frames_of("b", 2, 100000));
  EXPECT_EQ(small.snapshots(), 1u);
  EXPECT_EQ(files_in(dir), 1u);
  // One taken back from the directory is not written again, and leaves as the others do.
  std::vector<fsulink::mqtt::StoredSnapshot> stored = disk->load(kT0 + 120, 3600, 1 << 24);
  ASSERT_EQ(stored.size(), 1u);
  HistoryStore back(60, 1 << 20);
  back.store_in(&*disk);
  back.keep_stored(stored[0].taken_sec, stored[0].frames, stored[0].name);
  EXPECT_EQ(files_in(dir), 1u);
  EXPECT_EQ(drain(back), (std::vector<std::string>{"b0", "b1"}));
  EXPECT_EQ(files_in(dir), 0u);
}

}  // namespace
