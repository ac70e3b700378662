// The jittered reconnect as the session drives it, on a manual clock with a scripted
// client: attempt times of a seeded run, the cap, the reset, and the specified status
// texts and run-log entries.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fsulink.h"
#include "logging/status_line.h"
#include "mqtt/reconnect_backoff.h"
#include "mqtt/session.h"
#include "mqtt/session_state_word.h"
#include "platform/clock.h"
#include "records/link_options.h"
#include "support/manual_clock.h"
#include "support/scripted_client.h"
#include "support/temp_root.h"

using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;
using fsulink::testing::BrokerScript;
using ::testing::HasSubstr;

namespace {

constexpr int64_t kStart = 1700000000;

class SessionReconnectTest : public fsulink::testing::TempRootTest {
 protected:
  void TearDown() override { session.reset(); }
  void start(bool jitter, uint64_t seed = 1) {
    fsulink::records::LinkOptions options;
    options.reconnect_jitter = jitter;
    fsulink::records::store_link_options(options);
    SU_UPDATE_SIGNAL_INFO("FSU-0001", "A1", SIG_TYPE_INT, SIG_KIND_CHANGE, "5");
    MQTT_OPTIONS launched = mqtt_options;
    std::snprintf(launched.server_uri, sizeof launched.server_uri, "%s", "tcp://127.0.0.1:1883");
    std::snprintf(launched.client_id, sizeof launched.client_id, "%s", "cid-1");
    std::snprintf(launched.dev_id, sizeof launched.dev_id, "%s", "FSU-0001");
    mqtt_options.upload_cyc_time_sec = 60;
    session = std::make_unique<Session>(launched, SessionDeps{clock, factory});
    session->use_random(fsulink::mqtt::seeded_random(seed));
  }
  void pass(int count = 1) {
    for (int i = 0; i < count; ++i) {
      clock.advance(std::chrono::seconds(1));
      session->tick();
    }
  }
  bool connected() {
    return fsulink::mqtt::load_state(&session->record().mqtt_socket) == MQ_STATE_CONNECTED;
  }
  // Connects, holds the connection for held_sec, then the broker goes: every attempt
  // from then on fails. Returns the second of the loss.
  int64_t connect_hold_and_lose(int held_sec) {
    link.connect_rc = 0;
    pass();
    EXPECT_TRUE(connected());
    pass(held_sec);
    link.connect_rc = 5;
    link.sink->connection_lost();
    return clock.now_sec();
  }
  // The attempts made after from, one pass a second until count of them are made.
  std::vector<int64_t> attempts_after(int64_t from, size_t count) {
    const size_t before = link.connect_times.size();
    for (int i = 0; i < 5000 && link.connect_times.size() < before + count; ++i) pass();
    std::vector<int64_t> out(link.connect_times.begin() + static_cast<long>(before),
                             link.connect_times.end());
    EXPECT_EQ(out.size(), count);
    for (int64_t& t : out) t -= from;
    return out;
  }

  fsulink::testing::ManualClock clock{kStart};
  BrokerScript link{clock};
  fsulink::testing::ScriptedFactory factory{link};
  std::unique_ptr<Session> session;
};

std::vector<int64_t> gaps(const std::vector<int64_t>& times) {
  std::vector<int64_t> out;
  for (size_t i = 1; i < times.size(); ++i) out.push_back(times[i] - times[i - 1]);
  return out;
}

}  // namespace

// Without the setting a loss is reconnected in the next pass and failures every 11 s.
TEST_F(SessionReconnectTest, WithoutTheSettingTheSpecifiedThrottleStays) {
  start(false);
  const int64_t lost = connect_hold_and_lose(120);
  EXPECT_EQ(attempts_after(lost, 4), (std::vector<int64_t>{1, 12, 23, 34}));
}

// A seeded run: the first attempt within 10 s of the loss, then windows doubling from
// the throttle to the cap of five minutes, the same attempt times for the same seed.
TEST_F(SessionReconnectTest, ASeededRunSpreadsItsAttemptsUpToTheCap) {
  start(true, 2024);
  const int64_t lost = connect_hold_and_lose(120);
  const std::vector<int64_t> times = attempts_after(lost, 10);
  ASSERT_EQ(times.size(), 10u);
  EXPECT_GE(times[0], 1);
  EXPECT_LE(times[0], 11);  // 0 to 10 s, seen at the next pass
  const std::vector<int64_t> g = gaps(times);
  int64_t window = 20;
  for (int64_t gap : g) {
    EXPECT_GE(gap, 10);
    EXPECT_LE(gap, window + 1);
    window = std::min<int64_t>(300, window * 2);
  }
  // The run is the seed's: a second session on the same seed attempts at the same times.
  TearDown();
  link.connect_times.clear();
  link.published.clear();
  clock.set({kStart, 0});
  start(true, 2024);
  const int64_t lost_again = connect_hold_and_lose(120);
  EXPECT_EQ(attempts_after(lost_again, 10), times);
}

TEST_F(SessionReconnectTest, AConnectionThatHeldAMinuteStartsAgainFromTheFirstWindow) {
  start(true, 99);
  int64_t lost = connect_hold_and_lose(120);
  attempts_after(lost, 8);  // the window reaches its cap
  link.connect_rc = 0;
  for (int i = 0; i < 400 && !connected(); ++i) pass();
  ASSERT_TRUE(connected());
  pass(61);
  link.connect_rc = 5;
  link.sink->connection_lost();
  lost = clock.now_sec();
  const std::vector<int64_t> times = attempts_after(lost, 2);
  EXPECT_LE(times[0], 11);
  EXPECT_LE(times[1] - times[0], 21);
}

// The status text and the run log keep the specified forms; the countdown tells the wait.
TEST_F(SessionReconnectTest, StatusTextsAndRunLogEntriesStayTheSpecifiedOnes) {
  start(true, 5);
  const int64_t lost = connect_hold_and_lose(120);
  attempts_after(lost, 2);
  pass();
  const std::regex connecting(
      "MQTT 连接中,下一次发起连接倒计时 ([0-9]+)秒,当前已重连2次;MQTT "
      "连接参数：tcp://127.0.0.1:1883 "
      "\\| cid-1 \\|  \\| \\S+ ");
  std::smatch m;
  const std::string status = fsulink::logging::status_text();
  ASSERT_TRUE(std::regex_match(status, m, connecting)) << status;
  EXPECT_LE(std::stoi(m[1]), 40);
  const std::string log = temp_root.read("/tmp/mqtt_run.log");
  EXPECT_THAT(log, HasSubstr("Assertion failed, file su_mqtt_app, line 438, description: "
                             "Good rc from connect"));
  EXPECT_THAT(log, HasSubstr("MQTTClient_connectionLost 1"));
}
