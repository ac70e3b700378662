// Snapshots kept through an outage, as the session keeps and replays them, on a manual
// clock with a scripted client.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fsulink.h"
#include "mqtt/session.h"
#include "mqtt/session_state_word.h"
#include "platform/clock.h"
#include "records/health_counters.h"
#include "records/link_options.h"
#include "support/manual_clock.h"
#include "support/scripted_client.h"
#include "support/temp_root.h"

using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;
using fsulink::records::Health;
using fsulink::testing::BrokerScript;

namespace {

constexpr int64_t kStart = 1700000000;

int64_t health(Health h) { return fsulink::records::health_values()[static_cast<size_t>(h)]; }

class SessionHistoryTest : public fsulink::testing::TempRootTest {
 protected:
  void TearDown() override { session.reset(); }
  void start(uint32_t minutes, uint32_t kib = 4096) {
    fsulink::records::LinkOptions options;
    options.history_minutes = minutes;
    options.history_kib = kib;
    fsulink::records::store_link_options(options);
    set_value(7000);
    MQTT_OPTIONS launched = mqtt_options;
    std::snprintf(launched.server_uri, sizeof launched.server_uri, "%s", "tcp://127.0.0.1:1883");
    std::snprintf(launched.client_id, sizeof launched.client_id, "%s", "cid-1");
    std::snprintf(launched.dev_id, sizeof launched.dev_id, "%s", "FSU-0001");
    mqtt_options.upload_cyc_time_sec = 60;
    session = std::make_unique<Session>(launched, SessionDeps{clock, factory});
  }
  static void set_value(int v) {
    SU_UPDATE_SIGNAL_INFO("FSU-0001", "A1", SIG_TYPE_INT, SIG_KIND_DEC3, std::to_string(v).c_str());
  }
  static void set_noise(int seed) {
    std::string text;
    auto x = static_cast<uint32_t>(seed);
    for (int i = 0; i < 300; ++i) {
      x = x * 1664525u + 1013904223u;
      text += "0123456789abcdef"[x >> 28];
    }
    SU_UPDATE_SIGNAL_INFO("FSU-0001", "N1", SIG_TYPE_STRING, SIG_KIND_DEC3, text.c_str());
  }
  // A second of the session loop in 100 ms steps: the replay gets its turns, then the pass.
  void second() {
    for (int i = 0; i < 10; ++i) {
      clock.advance(std::chrono::milliseconds(100));
      session->replay_history();
    }
    session->tick();
  }
  void seconds(int n) {
    for (int i = 0; i < n; ++i) second();
  }
  // The broker is back: passes until the session has connected, then a few more seconds.
  void reconnect(int after_sec = 3) {
    link.connect_rc = 0;
    for (int i = 0; i < 30 && !connected(); ++i) second();
    ASSERT_TRUE(connected());
    seconds(after_sec);
  }
  bool connected() {
    return fsulink::mqtt::load_state(&session->record().mqtt_socket) == MQ_STATE_CONNECTED;
  }
  // Goes offline and stays so for count upload periods, a new value in each; noisy also
  // gives a second signal a new text of 300 characters that hardly compress.
  void outage(int count, int first_value, bool noisy = false) {
    link.connect_rc = 5;
    link.sink->connection_lost();
    for (int k = 0; k < count; ++k) {
      set_value(first_value + k);
      if (noisy) set_noise(first_value + k);
      seconds(61);
    }
  }
  // The values of A1 in the published frames, in order, from index from on.
  std::vector<int> values_published(size_t from = 0) const {
    std::vector<int> out;
    for (size_t i = from; i < link.published.size(); ++i) {
      const std::string& p = link.published[i].payload;
      size_t at = p.find("\\\"Value\\\": \\\"");
      out.push_back(at == std::string::npos ? -1 : std::stoi(p.substr(at + 13)));
    }
    return out;
  }

  fsulink::testing::ManualClock clock{kStart};
  BrokerScript link{clock};
  fsulink::testing::ScriptedFactory factory{link};
  std::unique_ptr<Session> session;
};

}  // namespace

// Every snapshot due while offline follows the live one after the reconnect, oldest
// first, each once, one frame per 200 ms at most.
TEST_F(SessionHistoryTest, SnapshotsDueOfflineFollowTheLiveUploadInOrderOnceEach) {
  start(60);
  seconds(2);
  ASSERT_EQ(values_published(), (std::vector<int>{7000}));
  outage(5, 7101);
  EXPECT_EQ(health(Health::history_snapshots_stored), 5);
  set_value(7200);
  const size_t before = link.published.size();
  reconnect();
  EXPECT_EQ(values_published(before), (std::vector<int>{7200, 7101, 7102, 7103, 7104, 7105}));
  for (size_t i = before + 2; i < link.published.size(); ++i) {
    EXPECT_GE(link.published[i].at_ms - link.published[i - 1].at_ms, 200) << i;
  }
  EXPECT_EQ(health(Health::history_frames_replayed), 5);
  EXPECT_EQ(health(Health::history_snapshots_stored), 0);
  seconds(120);
  EXPECT_EQ(values_published(before + 6), (std::vector<int>{7200, 7200}));  // periodic only
}

// Without the setting nothing is kept: the cloud sees what it saw before.
TEST_F(SessionHistoryTest, WithoutTheSettingNothingIsKept) {
  start(0);
  seconds(2);
  outage(3, 7101);
  const size_t before = link.published.size();
  reconnect();
  EXPECT_EQ(values_published(before), (std::vector<int>{7000 + 103}));
  EXPECT_EQ(health(Health::history_snapshots_kept), 0);
}

// A connection lost in the middle of the replay keeps what was not sent; after the next
// reconnect the replay goes on where it stopped.
TEST_F(SessionHistoryTest, ALossDuringTheReplayKeepsWhatWasNotSent) {
  start(60);
  seconds(2);
  outage(4, 7101);
  set_value(7200);  // what the live uploads carry
  const size_t before = link.published.size();
  link.connect_rc = 0;
  while (values_published(before).size() < 3) second();  // live, 7101, 7102
  link.publish_rc = -1;  // the next frame is refused: the session reconnects
  seconds(2);
  link.publish_rc = 0;
  reconnect();
  std::vector<int> seen = values_published(before);
  std::vector<int> kept;
  for (int v : seen) {
    if (v != 7200) kept.push_back(v);
  }
  EXPECT_EQ(kept, (std::vector<int>{7101, 7102, 7103, 7104}));
}

// An upload refused in the first seconds of an outage (before the loss is reported) is
// kept, not lost.
TEST_F(SessionHistoryTest, AnUploadRefusedAsTheLinkFailsIsKept) {
  start(60);
  seconds(2);
  set_value(7300);
  link.publish_rc = -1;
  link.connect_rc = 5;
  seconds(62);
  EXPECT_EQ(health(Health::frames_refused), 1);
  EXPECT_GE(health(Health::history_snapshots_kept), 1);
  link.publish_rc = 0;
  const size_t before = link.published.size();
  reconnect();
  std::vector<int> seen = values_published(before);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[1], 7300);
}

// When the budget is full the oldest snapshots go: the newest reach the cloud.
TEST_F(SessionHistoryTest, AFullBudgetDropsTheOldestSnapshots) {
  start(60, 1);  // 1 KiB: a few snapshots of this site, packed
  seconds(2);
  outage(5, 7101, true);
  EXPECT_GE(health(Health::history_snapshots_dropped), 1);
  const int64_t stored = health(Health::history_snapshots_stored);
  const size_t before = link.published.size();
  reconnect();
  std::vector<int> seen = values_published(before + 1);
  std::vector<int> newest;
  for (int k = 5 - static_cast<int>(stored); k < 5; ++k) newest.push_back(7101 + k);
  EXPECT_EQ(seen, newest);
}
