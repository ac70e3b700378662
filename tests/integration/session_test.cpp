// The session against a real Mosquitto through Paho, on a manual clock that the test
// advances one second per pass (with a short real pause, so Paho's thread keeps up).
#include "mqtt/session.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "mqtt/paho_client.h"
#include "mqtt/session_state_word.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "records/health_counters.h"
#include "records/link_options.h"
#include "support/manual_clock.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"
#include "support/temp_root.h"
#include "support/wait_until.h"

using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;
using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;
using ::testing::HasSubstr;
using ::testing::Not;

extern char** environ;

namespace {

constexpr const char kPassword[] = "pw-Session-Secret-9";

int open_fds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

class SessionBrokerTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    SU_UPDATE_SIGNAL_INFO("FSU-IT-1", "A1", SIG_TYPE_INT, SIG_KIND_CHANGE, "7");
    make_session();
  }
  // A new session, with the link options stored at this moment.
  void make_session() {
    session.reset();
    MQTT_OPTIONS launched = mqtt_options;
    std::snprintf(launched.server_uri, sizeof launched.server_uri, "%s", broker.uri().c_str());
    std::strcpy(launched.client_id, "fsu-it-client");
    std::strcpy(launched.user_name, "fsu-user");
    std::strcpy(launched.mqtt_passwd, kPassword);
    std::strcpy(launched.dev_id, "FSU-IT-1");
    mqtt_options.upload_cyc_time_sec = 60;
    session = std::make_unique<Session>(launched,
                                        SessionDeps{clock, fsulink::mqtt::paho_client_factory()});
  }
  void TearDown() override { session.reset(); }

  void pass() {
    clock.advance(std::chrono::seconds(1));
    session->tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Passes until cond holds; false after max_passes.
  bool pass_until(const std::function<bool()>& cond, int max_passes) {
    for (int i = 0; i < max_passes; ++i) {
      if (cond()) return true;
      pass();
    }
    return cond();
  }
  int state() { return fsulink::mqtt::load_state(&session->record().mqtt_socket); }
  bool connected() { return state() == MQ_STATE_CONNECTED; }

  MosquittoBroker broker;
  fsulink::testing::ManualClock clock;
  std::unique_ptr<Session> session;
};

// In-flight messages are kept in memory: whatever lies where their files used to go (a
// planted symlink or directory) cannot stop the connect, and nothing is written there.
TEST_F(SessionBrokerTest, ConnectsAndUploadsAtOnceWhateverLiesAtTheOldPersistencePath) {
  const std::string old_dir = fsulink::platform::system_path("/tmp/fsulink-mqtt");
  temp_root.write("/tmp/victim", "keep");
  ASSERT_EQ(symlink(temp_root.path("/tmp/victim").c_str(), old_dir.c_str()), 0);
  MqttTestClient cloud(broker.uri(), "cloud");
  ASSERT_TRUE(cloud.subscribe("$dp"));
  ASSERT_TRUE(pass_until([&] { return connected(); }, 5));
  pass();
  auto frame = cloud.wait_message_on("$dp", 20000);
  ASSERT_TRUE(frame.has_value());
  ASSERT_GE(frame->payload.size(), 3u);
  EXPECT_EQ(frame->payload[0], '\x03');
  size_t length = (static_cast<unsigned char>(frame->payload[1]) << 8) |
                  static_cast<unsigned char>(frame->payload[2]);
  EXPECT_EQ(length, frame->payload.size() - 3);

  EXPECT_EQ(temp_root.read("/tmp/VESKMQ_Online"), "online\n");
  EXPECT_EQ(temp_root.read("/tmp/victim"), "keep");
  struct stat st {};
  ASSERT_EQ(lstat(old_dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(SessionBrokerTest, ConnectsWithADirectoryOfAnotherKindAtTheOldPersistencePath) {
  const std::string old_dir = fsulink::platform::system_path("/tmp/fsulink-mqtt");
  ASSERT_EQ(mkdir(old_dir.c_str(), 0500), 0);  // not writable: file persistence failed here
  ASSERT_TRUE(pass_until([&] { return connected(); }, 5));
  DIR* d = opendir(old_dir.c_str());
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (readdir(d) != nullptr) ++entries;
  closedir(d);
  EXPECT_EQ(entries, 2);  // . and ..
}

TEST_F(SessionBrokerTest, UploadsResumeAfterTheBrokerIsStoppedAndStartedAgain) {
  MqttTestClient* cloud = new MqttTestClient(broker.uri(), "cloud");
  ASSERT_TRUE(cloud->subscribe("$dp"));
  ASSERT_TRUE(pass_until([&] { return connected(); }, 5));
  pass();
  ASSERT_TRUE(cloud->wait_message_on("$dp", 20000).has_value());
  delete cloud;

  broker.stop();
  // Paho reports the loss (on its own thread, whatever the session clock); the session
  // tries at once, then every 11 s or so.
  ASSERT_TRUE(fsulink::testing::wait_until([&] { return !connected(); }));
  pass();
  EXPECT_FALSE(temp_root.exists("/tmp/VESKMQ_Online"));
  int attempts_before = session->record().mq_connect_cnt;
  pass_until([] { return false; }, 12);
  EXPECT_GT(session->record().mq_connect_cnt, attempts_before);

  broker.start();
  MqttTestClient again(broker.uri(), "cloud-again");
  ASSERT_TRUE(again.subscribe("$dp"));
  ASSERT_TRUE(pass_until([&] { return connected(); }, 15));
  EXPECT_EQ(session->record().mq_connect_cnt, 0);
  pass();
  EXPECT_TRUE(again.wait_message_on("$dp", 20000).has_value());
  EXPECT_THAT(temp_root.read("/tmp/mqtt_run.log"), Not(HasSubstr(kPassword)));
}

// A refused publish tears down a client that may still hold its connection; reconnects
// must not leave sockets or files behind.
TEST_F(SessionBrokerTest, RepeatedReconnectsLeaveNoDescriptorsBehind) {
  ASSERT_TRUE(pass_until([&] { return connected(); }, 5));
  pass();
  const int before = open_fds();
  for (int i = 0; i < 20; ++i) {
    fsulink::mqtt::store_state(&session->record().mqtt_socket, MQ_STATE_RECONNECT);
    pass();
    ASSERT_TRUE(connected()) << "reconnect " << i;
    pass();
  }
  EXPECT_LE(open_fds(), before + 2);
}

// Commands keep arriving, from a publisher in another process (as on the unit, the
// plug-in's client is the only one in its process), while the session tears clients down
// and makes new ones: the callback never reaches a destroyed client.
TEST_F(SessionBrokerTest, CommandsArrivingDuringReconnectsAreHandledSafely) {
  ASSERT_TRUE(pass_until([&] { return connected(); }, 5));
  const std::string port = std::to_string(broker.port());
  std::vector<std::string> args = {"mosquitto_pub",
                                   "-h",
                                   "127.0.0.1",
                                   "-p",
                                   port,
                                   "-t",
                                   "$creq/cmduuid",
                                   "-m",
                                   R"({"msgid":"SET_POINT","FSUID":"x","data":[]})",
                                   "--repeat",
                                   "1000000",
                                   "--repeat-delay",
                                   "0.002"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t publisher = -1;
  ASSERT_EQ(posix_spawnp(&publisher, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  for (int i = 0; i < 30; ++i) {
    fsulink::mqtt::store_state(&session->record().mqtt_socket, MQ_STATE_RECONNECT);
    pass();
    pass();
  }
  kill(publisher, SIGTERM);
  waitpid(publisher, nullptr, 0);
  EXPECT_TRUE(pass_until([&] { return connected(); }, 15));
  EXPECT_THAT(temp_root.read("/tmp/mqtt_run.log"),
              HasSubstr("Callback:  message received on topic $creq/cmduuid is {\"msgid\""));
}

// On a broker that delivers only what a client subscribed to, the ctiot property requests
// reach the unit only through the further subscriptions of the parameter file; without
// them the unit subscribes to its own two alone, and a request is never delivered.
TEST_F(SessionBrokerTest, FurtherSubscriptionsBringThePropertyRequestsOfAPlainBroker) {
  constexpr char kReadTopic[] = "ctiot/download///FSU-IT-1/property/read";
  constexpr char kWriteTopic[] = "ctiot/download///FSU-IT-1/property/write";
  constexpr char kRead[] =
      R"({"deviceId":"FSU-IT-1","isSubDevice":0,"requestType":1,"messageId":"m1","properties":["A1"]})";
  constexpr char kWrite[] =
      R"({"deviceId":"FSU-IT-1","isSubDevice":0,"requestType":1,"messageId":"w1","properties":[{"id":"A1","value":"9"}]})";
  struct Case {
    std::vector<std::string> filters;
    const char* topic;
    const char* request;
    const char* reply_topic;  // nullptr: nothing is delivered, so nothing answers
    const char* reply_part;
  };
  const Case cases[] = {
      {{}, kReadTopic, kRead, nullptr, nullptr},
      {{"ctiot/download/+/+/FSU-IT-1/property/#"},
       kReadTopic,
       kRead,
       "ctiot/upload///FSU-IT-1/property/read/sync/m1",
       R"("success": 1, "properties": [ { "id": "A1", "value": "7" } ])"},
      {{"x/y", "ctiot/download/+/+/FSU-IT-1/property/#"},
       kWriteTopic,
       kWrite,
       "ctiot/upload///FSU-IT-1/property/write/sync/w1",
       R"("messageId": "w1")"},
      {{"ctiot/download/+/+/OTHER/property/#"}, kReadTopic, kRead, nullptr, nullptr},
  };
  MqttTestClient cloud(broker.uri(), "cloud");
  ASSERT_TRUE(cloud.subscribe("ctiot/upload/#"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filters.empty() ? "(none)" : c.filters.back());
    fsulink::records::LinkOptions options;
    options.extra_subscriptions = c.filters;
    fsulink::records::store_link_options(options);
    make_session();
    ASSERT_TRUE(pass_until([&] { return connected(); }, 5));
    ASSERT_TRUE(cloud.publish(c.topic, c.request));
    std::optional<fsulink::testing::ReceivedMessage> reply;
    // A reply comes as soon as the request is served; where none may come, 20 passes
    // of quiet show that none does.
    const int passes = c.reply_topic != nullptr ? 200 : 20;
    for (int i = 0; i < passes && !reply; ++i) {
      pass();
      reply = cloud.wait_message(c.reply_topic != nullptr ? 100 : 50);
    }
    if (c.reply_topic == nullptr) {
      EXPECT_FALSE(reply.has_value()) << reply->topic;
      continue;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->topic, c.reply_topic);
    EXPECT_THAT(reply->payload, HasSubstr(c.reply_part));
  }
  // Each further filter is subscribed after the unit's own two.
  const std::string log = temp_root.read("/tmp/mqtt_run.log");
  const size_t own = log.rfind("sub_topic:$creq/cmduuid");
  ASSERT_NE(own, std::string::npos);
  EXPECT_NE(log.find("sub_topic:ctiot/download/+/+/OTHER/property/#", own), std::string::npos);
}

}  // namespace

// The health counters follow what the session did: attempts, connects, uploads with
// their frames and bytes, and a loss.
TEST_F(SessionBrokerTest, HealthCountersFollowConnectsUploadsAndLosses) {
  using fsulink::records::Health;
  auto value = [](Health h) { return fsulink::records::health_values()[static_cast<size_t>(h)]; };
  ASSERT_TRUE(pass_until([&] { return connected(); }, 5));
  pass();
  EXPECT_EQ(value(Health::connect_attempts), 1);
  EXPECT_EQ(value(Health::connects), 1);
  EXPECT_EQ(value(Health::last_connect_rc), 0);
  EXPECT_EQ(value(Health::last_connect_time), clock.now_sec() - 1);
  EXPECT_EQ(value(Health::uploads), 1);
  EXPECT_EQ(value(Health::frames_sent), 1);
  EXPECT_GT(value(Health::bytes_published), 3);

  broker.stop();
  ASSERT_TRUE(fsulink::testing::wait_until([&] { return !connected(); }));
  pass();
  EXPECT_EQ(value(Health::connection_losses), 1);
  EXPECT_GE(value(Health::connect_attempts), 2);
  EXPECT_NE(value(Health::last_connect_rc), 0);
  EXPECT_EQ(value(Health::connects), 1);
}
