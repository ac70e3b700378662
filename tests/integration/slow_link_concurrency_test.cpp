// The session on a slow uplink (a proxy holding back what the unit sends for 0.5 s), run
// as its thread runs it in production, with the cloud sending commands back to back and
// during multi-frame uploads; and the client's teardown while a callback is inside it.
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "mqtt/paho_client.h"
#include "mqtt/session.h"
#include "mqtt/session_state_word.h"
#include "platform/clock.h"
#include "support/delay_proxy.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"
#include "support/temp_root.h"
#include "support/wait_until.h"

using fsulink::mqtt::ClientEvents;
using fsulink::mqtt::PahoClient;
using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;
using fsulink::testing::DelayProxy;
using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;
using ::testing::ElementsAreArray;

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char kFsuId[] = "FSU-SLOW-1";
constexpr const char kCommandTopic[] = "$creq/cmduuid";
constexpr const char kAckTopic[] = "$crsp/cmduuid";

std::mutex g_calls_mutex;
std::vector<std::string> g_calls;
std::vector<std::thread::id> g_call_threads;

int record_call(const char*, const char* signal_id, const char* value) {
  std::lock_guard<std::mutex> lock(g_calls_mutex);
  g_calls.push_back(std::string(signal_id) + "=" + value);
  g_call_threads.push_back(std::this_thread::get_id());
  return 0;
}

std::vector<std::string> calls() {
  std::lock_guard<std::mutex> lock(g_calls_mutex);
  return g_calls;
}

// The record outlives a case: a repeated run starts from an empty one.
void clear_calls() {
  std::lock_guard<std::mutex> lock(g_calls_mutex);
  g_calls.clear();
  g_call_threads.clear();
}

// Commands all come on the one subscribed topic; the cmdid tells them apart.
std::string command(const std::string& cmdid, const std::string& value) {
  return R"({"msgid":"SET_POINT","cmdid":")" + cmdid + R"(","json":{"fsuid":")" + kFsuId +
         R"(","Devid":"DEV-0","tsemaphore":[{"id":"S1","setupval":")" + value + R"("}]}})";
}

class SlowUplinkConcurrencyTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    std::snprintf(APP_PAR.FSUID, sizeof APP_PAR.FSUID, "%s", kFsuId);
    clear_calls();
    SU_SetCallProc_RC(record_call);
    // Enough signals for an upload of several frames.
    for (int d = 0; d < 40; ++d) {
      for (int s = 0; s < 80; ++s) {
        SU_UPDATE_SIGNAL_INFO(("DEV-" + std::to_string(d)).c_str(),
                              ("S" + std::to_string(s)).c_str(), SIG_TYPE_FLOAT, SIG_KIND_DEC3,
                              "20.5");
      }
    }
    MQTT_OPTIONS launched = mqtt_options;
    std::snprintf(launched.server_uri, sizeof launched.server_uri, "%s", proxy.uri().c_str());
    std::snprintf(launched.client_id, sizeof launched.client_id, "fsu-slow");
    std::snprintf(launched.dev_id, sizeof launched.dev_id, "DEV-0");
    mqtt_options.upload_cyc_time_sec = 2;
    session = std::make_unique<Session>(
        launched,
        SessionDeps{fsulink::platform::system_clock(), fsulink::mqtt::paho_client_factory()});
    loop = std::thread([this] {
      int64_t next = 0;  // a pass at once
      while (!stop) session->run_once(next);
    });
  }
  void TearDown() override {
    stop = true;
    loop.join();
    session.reset();
  }
  bool connected() {
    return fsulink::mqtt::load_state(&session->record().mqtt_socket) == MQ_STATE_CONNECTED;
  }
  bool wait_connected() {
    return fsulink::testing::wait_until([this] { return connected(); });
  }
  size_t heartbeat() { return temp_root.read("/tmp/norl_mqtt_file_hb").size(); }

  // The cmdids of the acknowledgments that arrive, in order, until count or the time-out.
  std::vector<std::string> acks(MqttTestClient& cloud, size_t count) {
    std::vector<std::string> ids;
    while (ids.size() < count) {
      auto m = cloud.wait_message_on(kAckTopic, 20000);
      if (!m) break;
      const size_t at = m->payload.find(R"("cmdid": ")");
      ids.push_back(at == std::string::npos
                        ? "?"
                        : m->payload.substr(at + 10, m->payload.find('"', at + 10) - at - 10));
    }
    return ids;
  }

  MosquittoBroker broker;
  DelayProxy proxy{broker.port(), 500ms};
  std::unique_ptr<Session> session;
  std::atomic<bool> stop{false};
  std::thread loop;
};

TEST_F(SlowUplinkConcurrencyTest, CommandsBackToBackAndDuringUploadsAreAllAnsweredInOrder) {
  MqttTestClient cloud(broker.uri(), "cloud");
  ASSERT_TRUE(cloud.subscribe(kAckTopic));
  MqttTestClient uploads(broker.uri(), "cloud-dp");
  ASSERT_TRUE(uploads.subscribe("$dp"));
  ASSERT_TRUE(wait_connected());
  ASSERT_TRUE(uploads.wait_message_on("$dp", 20000).has_value());

  // Two commands back to back.
  ASSERT_TRUE(cloud.publish(kCommandTopic, command("b1", "1")));
  ASSERT_TRUE(cloud.publish(kCommandTopic, command("b2", "2")));
  EXPECT_THAT(acks(cloud, 2), ElementsAreArray({"b1", "b2"}));

  // Commands while uploads of several frames go out every few seconds.
  const size_t heartbeat_before = heartbeat();
  std::vector<std::string> expected_acks;
  std::vector<std::string> expected_calls = {"S1=1", "S1=2"};
  for (int i = 0; i < 24; ++i) {
    const std::string id = "u" + std::to_string(i);
    ASSERT_TRUE(cloud.publish(kCommandTopic, command(id, std::to_string(100 + i))));
    expected_acks.push_back(id);
    expected_calls.push_back("S1=" + std::to_string(100 + i));
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_THAT(acks(cloud, expected_acks.size()), ElementsAreArray(expected_acks));
  EXPECT_THAT(calls(), ElementsAreArray(expected_calls));
  {
    // The host's callback runs on the session thread, never on the library's.
    std::lock_guard<std::mutex> lock(g_calls_mutex);
    EXPECT_THAT(g_call_threads, ::testing::Each(loop.get_id()));
  }

  size_t frames = 0;
  while (uploads.wait_message(0)) ++frames;
  EXPECT_GE(frames, 4u);  // two uploads of two frames at least during the commands
  EXPECT_TRUE(uploads.wait_message_on("$dp", 10000).has_value());  // and they go on
  EXPECT_GE(heartbeat() - heartbeat_before, 6u * 8);
  EXPECT_TRUE(connected());
}

// A callback held inside the client while its teardown starts: the teardown waits, and
// the message stays readable until the callback returns (ASan reports a read of it after
// the library freed it).
class HeldCallback final : public ClientEvents {
 public:
  void connection_lost() override {}
  void message_arrived(const char*, int, const char* payload, int length) override {
    inside = true;
    while (!release) std::this_thread::sleep_for(1ms);
    seen.assign(payload, static_cast<size_t>(length));
  }
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::string seen;
};

int publish_from_another_process(int port, const std::string& topic, const std::string& payload) {
  const std::string port_text = std::to_string(port);
  std::vector<std::string> args = {
      "mosquitto_pub", "-h", "127.0.0.1", "-p", port_text, "-q", "1", "-t", topic, "-m", payload};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PahoClientConcurrencyTest : public fsulink::testing::TempRootTest {
 protected:
  MosquittoBroker broker;
};

TEST_F(PahoClientConcurrencyTest, TeardownWaitsForTheCallbackInsideBeforeTheMessageIsFreed) {
  HeldCallback events;
  std::unique_ptr<PahoClient> client = PahoClient::create(broker.uri(), "held");
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->set_callbacks(events), 0);
  ASSERT_EQ(client->connect(fsulink::mqtt::ConnectSettings{}), 0);
  ASSERT_EQ(client->subscribe("t/held", 1), 0);
  // From another process: the library's one thread serves every client of this one, and
  // it is held.
  const std::string payload(4096, 'p');
  ASSERT_EQ(publish_from_another_process(broker.port(), "t/held", payload), 0);
  ASSERT_TRUE(fsulink::testing::wait_until([&] { return events.inside.load(); }));

  std::atomic<bool> torn_down{false};
  std::thread teardown([&] {
    client.reset();
    torn_down = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(torn_down.load());
  events.release = true;
  teardown.join();
  EXPECT_EQ(events.seen, payload);
}

// The session socket is found after the connect and sends without Nagle's delay.
TEST_F(PahoClientConcurrencyTest, FindsTheSessionSocketAndSetsNoDelayOnIt) {
  HeldCallback events;
  events.release = true;
  std::unique_ptr<PahoClient> client = PahoClient::create(broker.uri(), "nodelay");
  ASSERT_NE(client, nullptr);
  client->set_callbacks(events);
  ASSERT_EQ(client->connect(fsulink::mqtt::ConnectSettings{}), 0);
  ASSERT_TRUE(client->socket().has_value());
  const int fd = client->socket()->fd;
  int on = 0;
  socklen_t len = sizeof on;
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
  EXPECT_NE(on, 0);
  sockaddr_in peer{};
  socklen_t peer_len = sizeof peer;
  ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len), 0);
  EXPECT_EQ(ntohs(peer.sin_port), broker.port());
}

}  // namespace
