// The small reports and the sample request: members in order and their values, the
// publish result, and that the configuration report carries no credential anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "fsulink.h"
#include "logging/run_log.h"
#include "records/exported_records.h"
#include "support/recorded_messages.h"
#include "support/reply_probe.h"
#include "support/temp_root.h"
#include "support/uplink_probe.h"

using fsulink::messages::JsonPtr;
using fsulink::testing::get;
using fsulink::testing::keys_of;
using fsulink::testing::num;
using fsulink::testing::parsed;
using fsulink::testing::published;
using fsulink::testing::scripted_publish;
using fsulink::testing::scripted_results;
using fsulink::testing::str;
using Keys = std::vector<std::string>;

namespace {

constexpr char kTopic[] = "ctiot/upload///GW/report";
using Report = int (*)(const char*, MQTT_OPTIONS*, int*, int, const char*, su_mqtt_publish_fn);

// Gives the tests a zero-filled session and a way to read the one message they expect.
class ReportTest : public fsulink::testing::TempRootTest {
 protected:
  // The count is only an EXPECT, so with several messages the last is still parsed. Null means
  // that nothing was published or the text did not parse, and callers check for it.
  JsonPtr only_message() {
    EXPECT_EQ(published().size(), 1u);
    if (published().empty()) return nullptr;
    return parsed(published().back().payload);
  }
  MQTT_OPTIONS session{};
};

TEST_F(ReportTest, EachReportHasItsMembersInOrder) {
  struct Case {
    const char* name;
    Report report;
    Keys keys;
  };
  // The reports share one signature, so one loop can run them all. The key lists are compared in
  // order, not as sets.
  const Case cases[] = {
      {"online", DEV_ONLINE_Report, {"deviceId", "timestamp", "status"}},
      {"time request", DEV_NTP_Request, {"deviceId", "timestamp"}},
      {"version", DEV_ota_version_upload_ALL, {"deviceId", "timestamp", "firmwareId", "version"}},
      {"configuration",
       DEV_Config_Upload,
       {"deviceId", "timestamp", "incrementUploadInterval", "fullUploadInterval",
        "repeatAlarmUploadInterval", "heartBeatInterval", "cleanSession", "registerServer",
        "mqttServer", "mqttServerPort", "accessKeyId", "secretAccessKey", "endPoint", "vpnAddr",
        "vpnUser", "vpnPassword"}},
  };
  for (const Case& c : cases) {
    // only_message() expects exactly one message, so those of the previous report have to go
    // first.
    published().clear();
    EXPECT_EQ(c.report("GW", &session, &session.mqtt_socket, 1, kTopic, scripted_publish), 0);
    JsonPtr msg = only_message();
    ASSERT_NE(msg, nullptr) << c.name;
    EXPECT_EQ(keys_of(msg.get()), c.keys) << c.name;
    EXPECT_EQ(str(msg.get(), "deviceId"), "GW");
    EXPECT_TRUE(json_object_is_type(get(msg.get(), "timestamp"), json_type_int)) << c.name;
    EXPECT_EQ(num(msg.get(), "timestamp") % 1000, 0);
    EXPECT_EQ(published().back().topic, kTopic);

    // The publish result is the report's result; without a topic nothing is sent.
    scripted_results().push_back(-3);
    EXPECT_EQ(c.report("GW", &session, &session.mqtt_socket, 1, kTopic, scripted_publish), -3);
    // Missing arguments give -1, which differs from the scripted -3 and so shows that the publish
    // function was not asked.
    EXPECT_EQ(c.report("GW", &session, &session.mqtt_socket, 1, nullptr, scripted_publish), -1);
    EXPECT_EQ(c.report(nullptr, &session, &session.mqtt_socket, 1, kTopic, scripted_publish), -1);
    // The accepted and the refused message were recorded; the two calls with a null argument added
    // none.
    EXPECT_EQ(published().size(), 2u) << c.name;
  }
}

TEST_F(ReportTest, OnlineAndVersionValues) {
  // The state pointer may be null: unlike the device ID and the topic, it does not stop a report.
  ASSERT_EQ(DEV_ONLINE_Report("GW", &session, nullptr, 1, kTopic, scripted_publish), 0);
  ASSERT_EQ(DEV_ota_version_upload_ALL("GW", &session, nullptr, 1, kTopic, scripted_publish), 0);
  ASSERT_EQ(published().size(), 2u);
  JsonPtr online = parsed(published()[0].payload);
  // The version text changes with the build, so below only its shape is matched. A day below 10 is
  // padded with a space, which is why the first day character may be one.
  JsonPtr version = parsed(published()[1].payload);
  EXPECT_TRUE(json_object_is_type(get(online.get(), "status"), json_type_int));
  EXPECT_EQ(num(online.get(), "status"), 1);
  EXPECT_EQ(str(version.get(), "firmwareId"), "KALDO_2303");
  // The build date and time as the compiler writes them: "Jul 24 2023", "01:56:44".
  EXPECT_TRUE(std::regex_match(
      str(version.get(), "version"),
      std::regex(R"(V1\.0_Time\([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\))")))
      << str(version.get(), "version");
}

TEST_F(ReportTest, ConfigurationReportNamesTheServersAndNoCredential) {
  // These fields are fixed arrays filled with strcpy, so a value placed here must fit together
  // with its final zero.
  std::strcpy(APP_PAR.reg_host, "reg.example.net");
  APP_PAR.reg_port = 8088;
  // The report takes the server host from set_mqtt_host and the port from set_broker. The two host
  // names differ, so using the wrong one fails below.
  fsulink::records::set_mqtt_host("10.1.2.3");
  fsulink::records::set_broker("broker.example.net", 1883);
  // The four credential texts all differ, so a hit in the search below names the field it came
  // from.
  std::strcpy(APP_PAR.mqtt_user, "site-user");
  std::strcpy(APP_PAR.mqtt_paswd, "app-par-secret");
  std::strcpy(session.mqtt_passwd, "session-secret");
  std::strcpy(session.sign_key, "signing-key-secret");

  // Console output is collected as well, because printing a credential would expose it just as
  // sending it would.
  testing::internal::CaptureStdout();
  ASSERT_EQ(DEV_Config_Upload("GW", &session, nullptr, 1, kTopic, scripted_publish), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  JsonPtr msg = only_message();
  ASSERT_NE(msg, nullptr);
  struct Int {
    const char* key;
    int value;
  };
  // Only the port was set above; the other numbers are expected although the session was left at
  // zero.
  for (const Int& i : {Int{"incrementUploadInterval", 300}, Int{"fullUploadInterval", 1800},
                       Int{"repeatAlarmUploadInterval", 3200}, Int{"heartBeatInterval", 600},
                       Int{"cleanSession", 1}, Int{"mqttServerPort", 1883}}) {
    EXPECT_TRUE(json_object_is_type(get(msg.get(), i.key), json_type_int)) << i.key;
    EXPECT_EQ(num(msg.get(), i.key), i.value) << i.key;
  }
  EXPECT_EQ(str(msg.get(), "registerServer"), "http://reg.example.net:8088/v1/common/register");
  EXPECT_EQ(str(msg.get(), "mqttServer"), "tcp://10.1.2.3:1883");
  for (const char* key :
       {"accessKeyId", "secretAccessKey", "endPoint", "vpnAddr", "vpnUser", "vpnPassword"}) {
    // The members stay in the message with empty text. An absent member would read as <absent>, so
    // this also proves they are present.
    EXPECT_EQ(str(msg.get(), key), "") << key;
  }
  // The log is read after the upload, so it includes whatever the report wrote to it.
  const std::string run_log = temp_root.read("/tmp/mqtt_run.log");
  for (const char* secret :
       {"app-par-secret", "session-secret", "signing-key-secret", "site-user"}) {
    EXPECT_EQ(published()[0].payload.find(secret), std::string::npos) << secret;
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(run_log.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ReportTest, ConfigurationReportWithEmptyRegistrationServer) {
  // An unset registration server is no reason to refuse: the report goes out with an empty host
  // and port 0. This relies on both being unset when the test begins, although the test above
  // fills them.
  ASSERT_EQ(DEV_Config_Upload("GW", &session, nullptr, 1, kTopic, scripted_publish), 0);
  JsonPtr msg = only_message();
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(str(msg.get(), "registerServer"), "http://:0/v1/common/register");
}

TEST_F(ReportTest, SampleRequestIsAFixedCompactReadRequest) {
  // The device ID may be null here, where the other reports return -1.
  EXPECT_EQ(TEST_PUB(nullptr, &session, &session.mqtt_socket, 1, kTopic, scripted_publish), 0);
  ASSERT_EQ(published().size(), 1u);
  const std::string& text = published()[0].payload;
  // Besides the compact layout this needs values without spaces, since the search covers the whole
  // text.
  EXPECT_EQ(text.find(' '), std::string::npos) << text;
  JsonPtr msg = parsed(text);
  ASSERT_NE(msg, nullptr) << text;
  // The members are in alphabetical order, unlike in the reports above.
  EXPECT_EQ(keys_of(msg.get()), (Keys{"deviceId", "isSubDevice", "messageId", "properties",
                                      "requestType", "subDeviceId", "timestamp"}));
  EXPECT_EQ(num(msg.get(), "isSubDevice"), 1);
  EXPECT_EQ(num(msg.get(), "requestType"), 1);
  EXPECT_TRUE(std::regex_match(str(msg.get(), "messageId"), std::regex("[0-9a-f]{32}")));
  EXPECT_EQ(json_object_array_length(get(msg.get(), "properties")), 1u);

  // A missing topic or publish function gives 0, not -1, so the result does not tell whether
  // anything was sent. The unchanged count does.
  EXPECT_EQ(TEST_PUB("GW", &session, nullptr, 1, nullptr, scripted_publish), 0);
  EXPECT_EQ(TEST_PUB("GW", &session, nullptr, 1, kTopic, nullptr), 0);
  EXPECT_EQ(published().size(), 1u);
}

}  // namespace
