// The AC-monitor profile end to end through a real broker: the parameters read from
// their file, the report built from the registry and published by the one publish
// function on the host's topic, and received whole by a cloud-side client.
#include <MQTTClient.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <pthread.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "fsulink.h"
#include "messages/json_ptr.h"
#include "mqtt/session_state_word.h"
#include "support/connected_client.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"
#include "support/recorded_messages.h"
#include "support/temp_root.h"

using fsulink::messages::JsonPtr;
using fsulink::testing::keys_of;
using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;
using fsulink::testing::TempRootTest;

namespace {

// Subscription, publish call and wait share this one name, so a report sent to another topic fails
// the test.
constexpr char kTopic[] = "ac_monitor/site-7/report";
constexpr int kWaitMs = 20000;

// The host's own connection to the profile's broker, in a session record of its own.
class HostSession {
 public:
  // client_ is constructed before this body runs and destroyed after the mutex, so the handle
  // copied into the record is backed by a live client as long as the record is usable.
  explicit HostSession(const std::string& uri) : client_(uri, "ac-monitor-host") {
    pthread_mutex_init(&record.mutex, nullptr);
    record.client = client_.handle();
    record.qos = 1;
    // Stored last, once mutex, client and QoS are in place; no session launch runs here that would
    // set the state.
    fsulink::mqtt::store_state(&record.mqtt_socket, MQ_STATE_CONNECTED);
  }
  ~HostSession() { pthread_mutex_destroy(&record.mutex); }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  MQTT_OPTIONS record{};

 private:
  fsulink::testing::ConnectedClient client_;
};

// Returns a pointer that the parsed root still owns, or null when the member is absent. A null obj
// also gives null, so lookups can be chained.
json_object* get(json_object* obj, const char* key) {
  json_object* v = nullptr;
  json_object_object_get_ex(obj, key, &v);
  return v;
}

// An absent member reads as "", so a comparison fails instead of crashing; a member that is not a
// string gives its JSON text.
std::string text_of(json_object* obj, const char* key) {
  const char* s = json_object_get_string(get(obj, key));
  return s != nullptr ? s : "";
}

}  // namespace

class AcMonitorReport : public TempRootTest {};

TEST_F(AcMonitorReport, ReachesTheCloudWholeOnTheHostsTopic) {
  MosquittoBroker broker;
  MqttTestClient cloud(broker.uri(), "ac-monitor-cloud");
  // Subscribed before the report goes out, because a broker does not pass an ordinary message to a
  // client that subscribes later.
  ASSERT_TRUE(cloud.subscribe(kTopic));
  HostSession host(broker.uri());

  // Must exist before AC_MONITOR_PAR_INIT reads it. The port is the one this run's broker listens
  // on.
  temp_root.write("/etc/AC_MONITOR_PAR",
                  "MQTTIP=127.0.0.1|MQTTPORT=" + std::to_string(broker.port()) +
                      "\nequipmentTypeUuid=00112233445566778899aabbccddeeff\n"
                      "meterTypeUuid=0123456789abcdef0123456789abcdef\n"
                      "sensorTypeUuid=fedcba9876543210fedcba9876543210\n");
  AC_MONITOR_PAR_INIT();
  // Two signals under one device ID and one under another, so the report should list two devices,
  // in the order they were first seen.
  SU_UPDATE_SIGNAL_INFO("1600000001", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "220.5");
  SU_UPDATE_SIGNAL_INFO("1600000001", "0416118001", SIG_TYPE_INT, SIG_KIND_DEC3, "50");
  SU_UPDATE_SIGNAL_INFO("9990000001", "0418101005", SIG_TYPE_STRING, SIG_KIND_DEC3, "n/a");

  ASSERT_EQ(AC_MONITOR_DATA_REPORT(&host.record, &host.record.mqtt_socket, host.record.qos, kTopic,
                                   su_mqtt_publish_topic),
            0);
  std::optional<fsulink::testing::ReceivedMessage> got = cloud.wait_message_on(kTopic, kWaitMs);
  ASSERT_TRUE(got.has_value());
  JsonPtr root(json_tokener_parse(got->payload.c_str()));
  ASSERT_NE(root, nullptr) << got->payload;
  // The parser accepts trailing bytes after a complete object; writing the tree out again and
  // comparing exposes them, along with any difference in spacing.
  EXPECT_EQ(std::string(json_object_to_json_string(root.get())), got->payload);

  json_object* list = get(root.get(), "equipmentList");
  ASSERT_EQ(json_object_array_length(list), 2u);
  json_object* meter = json_object_array_get_idx(list, 0);
  EXPECT_EQ(text_of(meter, "equipmentUuid"), "1600000001");
  EXPECT_EQ(text_of(meter, "equipmentTypeUuid"), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(text_of(meter, "equipmentName"), "交流电表");
  json_object* ua = json_object_array_get_idx(get(meter, "pointList"), 0);
  // Compares whole vectors, so an extra, missing or reordered key fails.
  EXPECT_EQ(keys_of(ua),
            (std::vector<std::string>{"pointUuid", "pointName", "pointValue", "pointTypeUuid"}));
  EXPECT_EQ(text_of(ua, "pointName"), "A相电压Ua");
  // Exact equality works because 220.5 is 441/2, which a float holds without rounding.
  EXPECT_EQ(json_object_get_double(get(ua, "pointValue")), 220.5);
  EXPECT_EQ(text_of(ua, "pointTypeUuid"), "0123456789abcdef0123456789abcdef");
  json_object* sensor = json_object_array_get_idx(list, 1);
  EXPECT_EQ(text_of(sensor, "equipmentName"), "温湿度");
  json_object* neutral = json_object_array_get_idx(get(sensor, "pointList"), 0);
  EXPECT_EQ(text_of(neutral, "pointName"), "零线温度");
  // The value fed as SIG_TYPE_STRING comes through as its text, not as a number.
  EXPECT_EQ(text_of(neutral, "pointValue"), "n/a");
  EXPECT_EQ(text_of(neutral, "pointTypeUuid"), "fedcba9876543210fedcba9876543210");

  // The run parameters now name the profile's broker for the next session launch.
  EXPECT_STREQ(APP_PAR.Mqtt_yuming, "127.0.0.1");
  EXPECT_EQ(APP_PAR.mqtt_port, broker.port());
}
