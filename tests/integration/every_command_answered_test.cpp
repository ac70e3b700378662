// Every command the session takes from the broker gets one answer, with the real client,
// the session run by its own thread as in production: against a broker that withholds
// its PUBACKs while answering pings, one that drops the link while commands wait, and
// floods of commands beyond the downlink queue's room, with an instant and a slow host.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "mqtt/paho_client.h"
#include "mqtt/session.h"
#include "mqtt/session_state_word.h"
#include "platform/clock.h"
#include "records/health_counters.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"
#include "support/scripted_broker.h"
#include "support/temp_root.h"
#include "support/wait_until.h"

using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;
using fsulink::records::Health;
using fsulink::testing::BrokerMessage;
using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;
using fsulink::testing::ScriptedBroker;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr const char kFsuId[] = "FSU-ANSWER-1";
constexpr const char kCommandTopic[] = "$creq/cmduuid";
constexpr const char kAckTopic[] = "$crsp/cmduuid";

std::atomic<int> g_callback_ms{0};
std::atomic<int> g_calls{0};

int slow_call(const char*, const char*, const char*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(g_callback_ms.load()));
  ++g_calls;
  return 0;
}

std::string command(const std::string& cmdid) {
  return R"({"msgid":"SET_POINT","cmdid":")" + cmdid + R"(","json":{"fsuid":")" + kFsuId +
         R"(","Devid":"DEV-0","tsemaphore":[{"id":"S1","setupval":"1"}]}})";
}

std::string cmdid_of(const std::string& ack) {
  const std::string key = R"("cmdid": ")";
  const size_t at = ack.find(key);
  if (at == std::string::npos) return "?";
  const size_t from = at + key.size();
  return ack.substr(from, ack.find('"', from) - from);
}

std::vector<std::string> ids(const std::string& prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// The cmdids in the order of their first acknowledgment; a resent one (its PUBACK was
// lost with the link) comes again later and is not counted twice.
std::vector<std::string> first_acks(const std::vector<BrokerMessage>& received) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const BrokerMessage& m : received) {
    if (m.topic != kAckTopic) continue;
    const std::string id = cmdid_of(m.payload);
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

// The process's peak resident memory so far, in KiB (VmHWM).
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

int64_t health(Health item) { return fsulink::records::health_values()[static_cast<size_t>(item)]; }

class EveryCommandAnsweredTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    std::snprintf(APP_PAR.FSUID, sizeof APP_PAR.FSUID, "%s", kFsuId);
    g_callback_ms = 0;
    g_calls = 0;
    SU_SetCallProc_RC(slow_call);
    SU_UPDATE_SIGNAL_INFO("DEV-0", "S1", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "20.5");
    mqtt_options.upload_cyc_time_sec = 600;
  }
  void TearDown() override {
    stop_session();
    SU_SetCallProc_RC(nullptr);
  }

  void start_session(const std::string& uri, SessionDeps deps) {
    MQTT_OPTIONS launched = mqtt_options;
    std::snprintf(launched.server_uri, sizeof launched.server_uri, "%s", uri.c_str());
    std::snprintf(launched.client_id, sizeof launched.client_id, "fsu-answer");
    std::snprintf(launched.dev_id, sizeof launched.dev_id, "DEV-0");
    session = std::make_unique<Session>(launched, deps);
    loop = std::thread([this] {
      int64_t next = 0;  // a pass at once
      while (!stop) session->run_once(next);
    });
  }
  void stop_session() {
    if (!session) return;
    stop = true;
    loop.join();
    session.reset();
  }
  static SessionDeps deps() {
    return SessionDeps{fsulink::platform::system_clock(), fsulink::mqtt::paho_client_factory()};
  }
  bool connected() {
    return fsulink::mqtt::load_state(&session->record().mqtt_socket) == MQ_STATE_CONNECTED;
  }
  bool wait_connected() {
    return fsulink::testing::wait_until([this] { return connected(); });
  }
  std::string run_log() const { return temp_root.read("/tmp/mqtt_run.log"); }
  size_t heartbeat() const { return temp_root.read("/tmp/norl_mqtt_file_hb").size(); }

  std::unique_ptr<Session> session;
  std::atomic<bool> stop{false};
  std::thread loop;
};

// A broker that keeps the link up and answers pings but acknowledges nothing: past the
// broker wait the link counts as lost, the session connects again, and every command,
// those answered into the silence included, gets its acknowledgment.
TEST_F(EveryCommandAnsweredTest, ABrokerWithholdingPubacksCostsAReconnectAndNoAnswer) {
  struct Case {
    const char* name;
    int commands;  // 25 fill the client's window of 20; 3 leave it waiting with room
  };
  for (const Case c :
       {Case{"a publish waits for a slot", 25}, Case{"answers wait, none sent", 3}}) {
    SCOPED_TRACE(c.name);
    ScriptedBroker broker;
    SessionDeps d = deps();
    d.broker_wait_ms = 2000;
    stop = false;
    start_session(broker.uri(), d);
    ASSERT_TRUE(wait_connected());
    ASSERT_TRUE(broker.wait_received("$dp", 1, 20s));
    broker.withhold_pubacks(true);
    const auto withheld = SteadyClock::now();
    const size_t heartbeat_before = heartbeat();
    for (const std::string& id : ids("w", c.commands))
      ASSERT_TRUE(broker.send(kCommandTopic, command(id)));
    ASSERT_TRUE(broker.wait_connects(2, 30s));
    const auto reconnect_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - withheld);
    broker.withhold_pubacks(false);
    ASSERT_TRUE(wait_connected());
    ASSERT_TRUE(broker.send(kCommandTopic, command("after")));
    std::vector<std::string> expected = ids("w", c.commands);
    expected.push_back("after");
    fsulink::testing::wait_until(
        [&] { return first_acks(broker.received()).size() >= expected.size(); });
    EXPECT_THAT(first_acks(broker.received()), ElementsAreArray(expected));
    EXPECT_EQ(g_calls.load(), c.commands + 1);
    EXPECT_THAT(run_log(), HasSubstr("connection counted as lost"));
    EXPECT_THAT(run_log(), HasSubstr("MQTTClient_connectionLost 1"));
    EXPECT_GT(heartbeat(), heartbeat_before);
    RecordProperty(std::string("reconnect_after_withheld_ms_") + std::to_string(c.commands),
                   static_cast<int>(reconnect_ms.count()));
    stop_session();
    g_calls = 0;
  }
}

// The health report shows what the broker has not acknowledged yet, so that a host can
// tell when its uplinks are safe: each withheld acknowledgment counts until the client
// that sent it is gone, and once the broker acknowledges again the gauge goes back to 0.
TEST_F(EveryCommandAnsweredTest, TheInFlightGaugeCountsWhatTheBrokerHasNotAcknowledged) {
  ScriptedBroker broker;
  SessionDeps d = deps();
  d.broker_wait_ms = 60000;  // no stall found while the test looks
  start_session(broker.uri(), d);
  ASSERT_TRUE(wait_connected());
  ASSERT_TRUE(broker.wait_received("$dp", 1, 20s));
  ASSERT_TRUE(fsulink::testing::wait_until([] { return health(Health::messages_in_flight) == 0; }));
  broker.withhold_pubacks(true);
  for (const std::string& id : ids("g", 3)) ASSERT_TRUE(broker.send(kCommandTopic, command(id)));
  ASSERT_TRUE(broker.wait_received("$crsp", 3, 20s));
  EXPECT_TRUE(fsulink::testing::wait_until([] { return health(Health::messages_in_flight) == 3; }))
      << health(Health::messages_in_flight);
  broker.withhold_pubacks(false);
  broker.drop_client();
  ASSERT_TRUE(broker.wait_connects(2, 30s));
  ASSERT_TRUE(wait_connected());
  // The three go again on the new client, and are acknowledged this time.
  ASSERT_TRUE(broker.wait_received("$crsp", 6, 30s));
  EXPECT_TRUE(fsulink::testing::wait_until([] { return health(Health::messages_in_flight) == 0; }))
      << health(Health::messages_in_flight);
}

// The link drops while commands wait for a slow host: the reconnect comes while they are
// still being served, and the acknowledgments made meanwhile go after it, all of them.
TEST_F(EveryCommandAnsweredTest, ALinkDroppedWhileCommandsWaitLosesNoAcknowledgment) {
  ScriptedBroker broker;
  g_callback_ms = 100;
  start_session(broker.uri(), deps());
  ASSERT_TRUE(wait_connected());
  for (const std::string& id : ids("c", 50)) ASSERT_TRUE(broker.send(kCommandTopic, command(id)));
  ASSERT_TRUE(broker.wait_received(kAckTopic, 9, 30s));
  broker.drop_client();
  ASSERT_TRUE(broker.wait_connects(2, 30s));
  const int calls_at_reconnect = g_calls.load();
  fsulink::testing::wait_until([&] { return first_acks(broker.received()).size() >= 50; });
  EXPECT_THAT(first_acks(broker.received()), ElementsAreArray(ids("c", 50)));
  EXPECT_EQ(g_calls.load(), 50);
  EXPECT_LT(calls_at_reconnect, 50);
  EXPECT_GT(health(Health::replies_kept), 0);
  RecordProperty("calls_at_reconnect", calls_at_reconnect);
}

// Bursts beyond the queue's room, from a real broker: each command gets exactly one
// acknowledgment, run or refused, in arrival order, and nothing is dropped.
class CommandFloodTest : public EveryCommandAnsweredTest {
 protected:
  struct Case {
    int commands;
    int callback_ms;
  };
  void flood(const Case& c);
};

TEST_F(CommandFloodTest, AnInstantHostRunsEveryCommand) {
  for (const Case& c : {Case{300, 0}, Case{3000, 0}, Case{5000, 0}}) flood(c);
}

TEST_F(CommandFloodTest, ASlowHostRunsWhatTheQueueHoldsAndTheRestIsAnsweredRefused) {
  for (const Case& c : {Case{300, 100}, Case{3000, 100}, Case{5000, 100}}) flood(c);
}

void CommandFloodTest::flood(const Case& c) {
  {
    SCOPED_TRACE(std::to_string(c.commands) + " commands, callback " +
                 std::to_string(c.callback_ms) + " ms");
    MosquittoBroker broker;
    MqttTestClient cloud(broker.uri(), "cloud");
    ASSERT_TRUE(cloud.subscribe(kAckTopic));
    SessionDeps d = deps();
    // With a slow host a small queue keeps the case short: the rest is answered refused.
    if (c.callback_ms > 0) d.downlink_bounds = {size_t{4} << 10, size_t{2} << 20};
    g_callback_ms = c.callback_ms;
    g_calls = 0;
    fsulink::records::reset_health();
    stop = false;
    start_session(broker.uri(), d);
    ASSERT_TRUE(wait_connected());
    MqttTestClient sender(broker.uri(), "cloud-sender");
    std::vector<std::string> commands;
    for (const std::string& id : ids("f", c.commands)) commands.push_back(command(id));
    ASSERT_TRUE(sender.publish_burst(kCommandTopic, commands));
    std::vector<std::string> acks;
    while (acks.size() < static_cast<size_t>(c.commands)) {
      auto m = cloud.wait_message_on(kAckTopic, 30000);
      if (!m) break;
      acks.push_back(cmdid_of(m->payload));
    }
    EXPECT_THAT(acks, ElementsAreArray(ids("f", c.commands)));
    EXPECT_FALSE(cloud.wait_message_on(kAckTopic, 300).has_value());
    EXPECT_EQ(health(Health::commands_dropped), 0);
    EXPECT_EQ(g_calls.load() + health(Health::commands_refused), c.commands);
    RecordProperty(
        "peak_rss_kib_" + std::to_string(c.commands) + "_" + std::to_string(c.callback_ms),
        static_cast<int>(peak_rss_kib()));
    RecordProperty("run_" + std::to_string(c.commands) + "_" + std::to_string(c.callback_ms),
                   g_calls.load());
    RecordProperty("refused_" + std::to_string(c.commands) + "_" + std::to_string(c.callback_ms),
                   static_cast<int>(health(Health::commands_refused)));
    stop_session();
  }
}

}  // namespace
