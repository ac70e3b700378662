// The start-up wait of the launcher thread and the session launcher it calls.
#include <gmock/gmock.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "fsulink.h"
#include "logging/status_line.h"
#include "mqtt/session_launcher.h"
#include "platform/clock.h"
#include "plugin/launcher_thread.h"
#include "records/broker_tls.h"
#include "records/exported_records.h"
#include "support/temp_root.h"

using fsulink::logging::status_text;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::vector<std::string> g_events;

// Remembers the status text at every sleep, so a countdown can be read second by second.
class RecordingClock final : public fsulink::platform::Clock {
 public:
  fsulink::platform::WallTime now() override { return {1700000000, 0}; }
  void sleep_for(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    statuses.push_back(status_text());
    g_events.push_back("sleep");
  }
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::string> statuses;
};

int counting_launch() {
  g_events.push_back("launch");
  return 0;
}
void no_route_watch() { g_events.push_back("route watch"); }

std::vector<MQTT_OPTIONS*> g_started;
bool g_start_ok = true;
bool recording_starter(MQTT_OPTIONS* record) {
  g_started.push_back(record);
  return g_start_ok;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class LauncherTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    g_events.clear();
    g_started.clear();
    g_start_ok = true;
    fsulink::records::set_broker("127.0.0.1", 1883);
    std::strcpy(APP_PAR.mqtt_clientid, "cid-7");
    std::strcpy(APP_PAR.mqtt_user, "user-7");
    std::strcpy(APP_PAR.mqtt_paswd, "pw-Launcher-Secret");
    APP_PAR.upload_cyc_time_sec = 120;
  }
  std::string run_log() const { return temp_root.read("/tmp/mqtt_run.log"); }
};

TEST_F(LauncherTest, StartupWaitCountsDownThirtySecondsInTheStatusText) {
  RecordingClock clock;
  fsulink::plugin::Launcher launcher(clock, {no_route_watch, counting_launch});
  launcher.wait_for_first_collection();
  std::vector<std::string> expected;
  for (int left = 29; left >= 0; --left) {
    expected.push_back("MQTT 启动中,Wait " + std::to_string(left) + " Sec 等待A接口采集一轮");
  }
  EXPECT_THAT(clock.statuses, ElementsAreArray(expected));
  EXPECT_EQ(clock.sleeps,
            std::vector<std::chrono::milliseconds>(30, std::chrono::milliseconds(1000)));
  EXPECT_EQ(count_of(run_log(), "app ready start"), 30u);
  EXPECT_THAT(run_log(), HasSubstr("Wait 29 Sec 等待A接口采集"));
  EXPECT_THAT(run_log(), HasSubstr("Wait 0 Sec 等待A接口采集"));
  EXPECT_EQ(status_text(), expected.back());  // kept until the launcher writes another
}

TEST_F(LauncherTest, EachTurnSleepsASecondThenCallsTheSessionLauncher) {
  RecordingClock clock;
  fsulink::plugin::Launcher launcher(clock, {no_route_watch, counting_launch});
  launcher.start_route_watch();
  launcher.step();
  launcher.step();
  EXPECT_THAT(g_events, ElementsAreArray({"route watch", "sleep", "launch", "sleep", "launch"}));
}

TEST_F(LauncherTest, EmptyRegistryLaunchesNoSession) {
  WEB_LOG_WRITE("MQTT 启动中,Wait 0 Sec 等待A接口采集一轮");
  for (int i = 0; i < 5; ++i) fsulink::mqtt::launch_session(recording_starter);
  EXPECT_TRUE(g_started.empty());
  EXPECT_EQ(status_text(), "MQTT 启动中,Wait 0 Sec 等待A接口采集一轮");
  EXPECT_THAT(run_log(), Not(HasSubstr("Create Mqtt")));
}

TEST_F(LauncherTest, FirstDeviceLaunchesOneSessionOnTheFilledRecord) {
  SU_UPDATE_SIGNAL_INFO("MAIN-01", "A1", SIG_TYPE_INT, SIG_KIND_CHANGE, "1");
  fsulink::mqtt::launch_session(recording_starter);
  ASSERT_EQ(g_started.size(), 1u);
  EXPECT_EQ(g_started[0], &mqtt_options);
  EXPECT_STREQ(mqtt_options.dev_id, "MAIN-01");
  EXPECT_STREQ(mqtt_options.server_uri, "tcp://127.0.0.1:1883");
  EXPECT_STREQ(mqtt_options.client_id, "cid-7");
  EXPECT_STREQ(mqtt_options.user_name, "user-7");
  EXPECT_STREQ(mqtt_options.mqtt_passwd, "pw-Launcher-Secret");
  EXPECT_EQ(mqtt_options.upload_cyc_time_sec, 120);
  EXPECT_EQ(mqtt_options.qos, 1);
  EXPECT_EQ(mqtt_options.mqtt_socket, MQ_STATE_DISCONNECTED);
  EXPECT_THAT(run_log(),
              HasSubstr("server:tcp://127.0.0.1:1883;Cliid=cid-7;user:p=>user-7/******"));
  EXPECT_THAT(run_log(), HasSubstr("create a dev mqtt thread \r\n"));
  EXPECT_THAT(run_log(), Not(HasSubstr("pw-Launcher-Secret")));

  // Devices added later start no second session; the record keeps the first device.
  SU_UPDATE_SIGNAL_INFO("SUB-02", "A1", SIG_TYPE_INT, SIG_KIND_CHANGE, "1");
  for (int i = 0; i < 3; ++i) fsulink::mqtt::launch_session(recording_starter);
  EXPECT_EQ(g_started.size(), 1u);
  EXPECT_STREQ(mqtt_options.dev_id, "MAIN-01");
}

TEST_F(LauncherTest, UnresolvableBrokerIsReportedAndRetriedAtEveryCall) {
  fsulink::records::set_broker("unresolvable.invalid", 1883);
  SU_UPDATE_SIGNAL_INFO("MAIN-01", "A1", SIG_TYPE_INT, SIG_KIND_CHANGE, "1");
  for (int i = 0; i < 3; ++i) fsulink::mqtt::launch_session(recording_starter);
  EXPECT_TRUE(g_started.empty());
  EXPECT_EQ(status_text(), "域名(unresolvable.invalid)解析失败,检查网络");
  EXPECT_EQ(count_of(run_log(), "MQTT_HTTP_UPDATE ERROR"), 3u);

  fsulink::records::set_broker("127.0.0.1", 1883);
  fsulink::mqtt::launch_session(recording_starter);
  EXPECT_EQ(g_started.size(), 1u);
}

TEST_F(LauncherTest, SessionThatCouldNotBeStartedIsTriedAgainAtTheNextCall) {
  SU_UPDATE_SIGNAL_INFO("MAIN-01", "A1", SIG_TYPE_INT, SIG_KIND_CHANGE, "1");
  g_start_ok = false;
  fsulink::mqtt::launch_session(recording_starter);
  g_start_ok = true;
  fsulink::mqtt::launch_session(recording_starter);
  fsulink::mqtt::launch_session(recording_starter);
  EXPECT_EQ(g_started.size(), 2u);
}

}  // namespace

// With TLS the URI carries the broker's name as configured, since the certificate is
// checked against it; the launch still waits until that name resolves.
TEST_F(LauncherTest, TlsSessionConnectsByTheConfiguredName) {
  fsulink::records::set_broker("localhost", 8883);
  fsulink::records::store_broker_tls({true, "/etc/ca.pem", "", ""});
  SU_UPDATE_SIGNAL_INFO("MAIN-01", "A1", SIG_TYPE_INT, SIG_KIND_CHANGE, "1");
  fsulink::mqtt::launch_session(recording_starter);
  ASSERT_EQ(g_started.size(), 1u);
  EXPECT_STREQ(mqtt_options.server_uri, "ssl://localhost:8883");
  EXPECT_STREQ(APP_PAR.MQTT_HOST, "127.0.0.1");
  EXPECT_THAT(run_log(),
              HasSubstr("server:ssl://localhost:8883;Cliid=cid-7;user:p=>user-7/******"));
  EXPECT_THAT(run_log(), Not(HasSubstr("pw-Launcher-Secret")));
}
