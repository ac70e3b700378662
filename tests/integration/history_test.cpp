// Snapshots kept through a broker outage, against a real Mosquitto that is stopped for
// minutes of the session's manual clock and started again.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "mqtt/paho_client.h"
#include "mqtt/session.h"
#include "mqtt/session_state_word.h"
#include "platform/clock.h"
#include "records/health_counters.h"
#include "records/link_options.h"
#include "support/manual_clock.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"
#include "support/temp_root.h"
#include "support/wait_until.h"

using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;
using fsulink::records::Health;
using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;

namespace {

constexpr const char kFsuId[] = "FSU-H-1";

int64_t health(Health h) { return fsulink::records::health_values()[static_cast<size_t>(h)]; }

int accept_set_point(const char*, const char*, const char*) { return 0; }

// The value of A1 and the "Time" text in a "$dp" frame.
struct Seen {
  int value;
  std::string time;
};

std::string after(const std::string& text, const std::string& key, size_t length) {
  size_t at = text.find(key);
  return at == std::string::npos ? std::string() : text.substr(at + key.size(), length);
}

Seen seen_in(const std::string& frame) {
  const std::string value = after(frame, "\\\"Value\\\": \\\"", 4);
  return {value.empty() ? -1 : std::stoi(value), after(frame, "\\\"Time\\\": \\\"", 19)};
}

class HistoryBrokerTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    fsulink::records::LinkOptions options;
    options.history_minutes = 60;
    fsulink::records::store_link_options(options);
    std::snprintf(APP_PAR.FSUID, sizeof APP_PAR.FSUID, "%s", kFsuId);
    SU_SetCallProc_RC(accept_set_point);
    set_value(7000);
    MQTT_OPTIONS launched = mqtt_options;
    std::snprintf(launched.server_uri, sizeof launched.server_uri, "%s", broker.uri().c_str());
    std::snprintf(launched.client_id, sizeof launched.client_id, "%s", "fsu-history");
    std::snprintf(launched.dev_id, sizeof launched.dev_id, "%s", kFsuId);
    mqtt_options.upload_cyc_time_sec = 60;
    session = std::make_unique<Session>(launched,
                                        SessionDeps{clock, fsulink::mqtt::paho_client_factory()});
  }
  void TearDown() override { session.reset(); }

  static void set_value(int v) {
    SU_UPDATE_SIGNAL_INFO(kFsuId, "A1", SIG_TYPE_INT, SIG_KIND_DEC3, std::to_string(v).c_str());
  }
  // A second signal's new text of 300 characters that hardly compress.
  static void set_noise(int seed) {
    std::string text;
    auto x = static_cast<uint32_t>(seed);
    for (int i = 0; i < 300; ++i) {
      x = x * 1664525u + 1013904223u;
      text += "0123456789abcdef"[x >> 28];
    }
    SU_UPDATE_SIGNAL_INFO(kFsuId, "N1", SIG_TYPE_STRING, SIG_KIND_DEC3, text.c_str());
  }
  // One second of the session thread in 200 ms turns, as its loop runs them: queued
  // downlinks, a kept frame when one is due, then the pass.
  void second() {
    for (int i = 0; i < 5; ++i) {
      clock.advance(std::chrono::milliseconds(200));
      session->serve_downlinks();
      session->replay_history();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    session->tick();
  }
  bool until(const std::function<bool()>& cond, int max_seconds) {
    for (int i = 0; i < max_seconds && !cond(); ++i) second();
    return cond();
  }
  bool connected() {
    return fsulink::mqtt::load_state(&session->record().mqtt_socket) == MQ_STATE_CONNECTED;
  }

  MosquittoBroker broker;
  fsulink::testing::ManualClock clock;
  std::unique_ptr<Session> session;
};

}  // namespace

// Ten upload periods of outage: every snapshot due meanwhile arrives after the reconnect, after
// the live one, in order, once each, with its own value and time; a command sent during
// the replay is acknowledged while kept snapshots still wait.
TEST_F(HistoryBrokerTest, EverySnapshotOfTheOutageArrivesAfterItInOrderOnceEach) {
  ASSERT_TRUE(until([&] { return connected(); }, 5));
  second();
  broker.stop();
  // Paho's thread reports the loss, whatever the session clock.
  ASSERT_TRUE(fsulink::testing::wait_until([&] { return !connected(); }));
  constexpr int kPeriods = 10;
  for (int k = 1; k <= kPeriods; ++k) {
    set_value(7100 + k);
    for (int s = 0; s < 61; ++s) second();  // an upload falls due 61 s after the last
  }
  EXPECT_EQ(health(Health::history_snapshots_stored), kPeriods);
  set_value(7200);
  // The counters agree with the wire: every frame the cloud sees counts, live or kept.
  const int64_t sent_before = health(Health::frames_sent);
  const int64_t uploads_before = health(Health::uploads);
  EXPECT_GE(uploads_before, kPeriods + 1);  // the first live one and each kept one

  broker.start();
  MqttTestClient cloud(broker.uri(), "cloud");
  ASSERT_TRUE(cloud.subscribe("$dp"));
  ASSERT_TRUE(cloud.subscribe("$crsp/cmduuid"));
  ASSERT_TRUE(until([&] { return connected(); }, 20));
  const std::string command = std::string(R"({"msgid":"SET_POINT","cmdid":"c","json":{"fsuid":")") +
                              kFsuId +
                              R"(","Devid":"FSU-H-1","tsemaphore":[{"id":"A1","setupval":"5"}]}})";
  second();  // the live upload
  second();  // the first kept frames
  ASSERT_TRUE(cloud.publish("$creq/cmduuid", command, 1));

  std::vector<Seen> frames;
  std::optional<int64_t> stored_at_ack;
  auto note = [&](const fsulink::testing::ReceivedMessage& m) {
    if (m.topic == "$crsp/cmduuid" && !stored_at_ack) {
      stored_at_ack = health(Health::history_snapshots_stored);
    } else if (m.topic == "$dp") {
      frames.push_back(seen_in(m.payload));
    }
  };
  auto take = [&](int wait_ms) {
    while (auto m = cloud.wait_message(wait_ms)) note(*m);
  };
  // The session thread serves a queued command at once, whatever the replay's turn (the
  // session clock stands still here, so the replay cannot finish first on a slow host).
  for (int i = 0; i < 500 && !stored_at_ack; ++i) {
    session->serve_downlinks();
    take(10);
  }
  for (int i = 0; i < 200 && frames.size() < kPeriods + 1; ++i) {
    take(5);
    clock.advance(std::chrono::milliseconds(200));
    session->serve_downlinks();
    session->replay_history();
  }
  // Frames published but still on their way are waited for; then a short quiet time shows
  // that no more come.
  while (auto m = cloud.wait_message(frames.size() < kPeriods + 1u ? 30000 : 200)) note(*m);
  ASSERT_EQ(frames.size(), kPeriods + 1u);
  EXPECT_EQ(frames[0].value, 7200);
  for (int k = 1; k <= kPeriods; ++k) {
    EXPECT_EQ(frames[k].value, 7100 + k) << k;
    if (k > 1) {
      EXPECT_LE(frames[k - 1].time, frames[k].time) << k;
    }
  }
  ASSERT_TRUE(stored_at_ack.has_value());
  EXPECT_GT(*stored_at_ack, 0);  // the acknowledgment did not wait for the replay
  // Nothing more than the periodic upload follows.
  for (int s = 0; s < 65; ++s) second();
  std::vector<int> later;
  // Every frame the session counts as sent reaches the cloud: those are waited for.
  auto all_arrived = [&] {
    return static_cast<int64_t>(frames.size() + later.size()) >=
           health(Health::frames_sent) - sent_before;
  };
  while (auto m = cloud.wait_message(all_arrived() ? 200 : 30000)) {
    if (m->topic == "$dp") later.push_back(seen_in(m->payload).value);
  }
  EXPECT_THAT(later, ::testing::Each(::testing::Ne(7101)));
  EXPECT_LE(later.size(), 2u);
  EXPECT_EQ(health(Health::history_frames_replayed), kPeriods);
  EXPECT_EQ(health(Health::frames_sent) - sent_before,
            static_cast<int64_t>(frames.size() + later.size()));
  EXPECT_EQ(health(Health::frames_refused), 0);
  EXPECT_EQ(health(Health::uploads) - uploads_before, static_cast<int64_t>(1 + later.size()));
}

// With a budget that holds a few snapshots (packed: each differs from the one before in
// 300 characters that hardly compress) the oldest ones go: the newest arrive, in order,
// and the drops are counted and logged.
TEST_F(HistoryBrokerTest, AFullBudgetDropsTheOldestSnapshotsFirst) {
  session.reset();
  fsulink::records::LinkOptions options;
  options.history_minutes = 60;
  options.history_kib = 1;
  fsulink::records::store_link_options(options);
  MQTT_OPTIONS launched = mqtt_options;
  std::snprintf(launched.server_uri, sizeof launched.server_uri, "%s", broker.uri().c_str());
  std::snprintf(launched.client_id, sizeof launched.client_id, "%s", "fsu-history-budget");
  std::snprintf(launched.dev_id, sizeof launched.dev_id, "%s", kFsuId);
  session =
      std::make_unique<Session>(launched, SessionDeps{clock, fsulink::mqtt::paho_client_factory()});
  ASSERT_TRUE(until([&] { return connected(); }, 5));
  second();
  broker.stop();
  // Paho's thread reports the loss, whatever the session clock.
  ASSERT_TRUE(fsulink::testing::wait_until([&] { return !connected(); }));
  constexpr int kPeriods = 6;
  for (int k = 1; k <= kPeriods; ++k) {
    set_value(7100 + k);
    set_noise(7100 + k);
    for (int s = 0; s < 61; ++s) second();
  }
  const int64_t stored = health(Health::history_snapshots_stored);
  ASSERT_GT(stored, 0);
  ASSERT_LT(stored, kPeriods);
  EXPECT_EQ(health(Health::history_snapshots_dropped), kPeriods - stored);
  EXPECT_NE(temp_root.read("/tmp/mqtt_run.log").find("byte budget full"), std::string::npos);
  set_value(7200);

  broker.start();
  MqttTestClient cloud(broker.uri(), "cloud");
  ASSERT_TRUE(cloud.subscribe("$dp"));
  ASSERT_TRUE(until([&] { return connected(); }, 20));
  for (int s = 0; s < 4; ++s) second();
  std::vector<int> expected{7200};
  for (int k = kPeriods - static_cast<int>(stored) + 1; k <= kPeriods; ++k) {
    expected.push_back(7100 + k);
  }
  // The frames are out; each is waited for until as many as expected have come, then a
  // short quiet time shows that no more do.
  std::vector<int> values;
  while (auto m = cloud.wait_message(values.size() < expected.size() ? 30000 : 500)) {
    values.push_back(seen_in(m->payload).value);
  }
  EXPECT_EQ(values, expected);
}

// A figure, not a check: the replay rate on the real clock, with the session thread's own
// loop. Run with --gtest_also_run_disabled_tests --gtest_filter='*ReplayRate*'.
TEST_F(HistoryBrokerTest, DISABLED_ReplayRateOnTheRealClock) {
  session.reset();
  fsulink::platform::Clock& real = fsulink::platform::system_clock();
  MQTT_OPTIONS launched = mqtt_options;
  std::snprintf(launched.server_uri, sizeof launched.server_uri, "%s", broker.uri().c_str());
  std::snprintf(launched.client_id, sizeof launched.client_id, "%s", "fsu-history-rate");
  std::snprintf(launched.dev_id, sizeof launched.dev_id, "%s", kFsuId);
  mqtt_options.upload_cyc_time_sec = 1;  // a snapshot falls due every 2 s
  session =
      std::make_unique<Session>(launched, SessionDeps{real, fsulink::mqtt::paho_client_factory()});
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    int64_t next = 0;  // a pass at once
    while (!stop) session->run_once(next);
  });
  while (!connected()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  broker.stop();
  for (int i = 0; i < 30; ++i) {
    set_value(8000 + i);  // kept snapshots carry 8xxx, live ones 9999
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  set_value(9999);
  const int64_t kept = health(Health::history_snapshots_stored);
  broker.start();
  MqttTestClient cloud(broker.uri(), "cloud-rate");
  ASSERT_TRUE(cloud.subscribe("$dp"));
  std::vector<double> arrivals;
  const auto begin = std::chrono::steady_clock::now();
  while (health(Health::history_frames_replayed) < kept &&
         std::chrono::steady_clock::now() - begin < std::chrono::seconds(40)) {
    if (auto m = cloud.wait_message(100); m && seen_in(m->payload).value != 9999) {
      arrivals.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
              .count());
    }
  }
  while (auto m = cloud.wait_message(500)) {
    if (seen_in(m->payload).value == 9999) continue;
    arrivals.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
            .count());
  }
  stop = true;
  loop.join();
  double min_gap = 1e9;
  for (size_t i = 1; i < arrivals.size(); ++i) {
    min_gap = std::min(min_gap, arrivals[i] - arrivals[i - 1]);
  }
  const double span = arrivals.size() > 1 ? arrivals.back() - arrivals.front() : 0;
  std::printf(
      "kept %lld snapshots; %zu kept frames arrived over %.0f ms: %.2f frames/s, "
      "smallest gap %.0f ms\n",
      static_cast<long long>(kept), arrivals.size(), span,
      span > 0 ? static_cast<double>(arrivals.size() - 1) * 1000.0 / span : 0.0, min_gap);
}
