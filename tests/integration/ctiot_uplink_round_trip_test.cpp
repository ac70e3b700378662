// Each ctiot uplink through the plug-in's publish function and a real Mosquitto to a
// subscriber: the message arrives on its topic byte for byte as the builder made it.
#include <MQTTClient.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fsulink.h"
#include "mqtt/session_state_word.h"
#include "support/connected_client.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"
#include "support/temp_root.h"

using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;

namespace {

constexpr int kWaitMs = 20000;
constexpr char kPrefix[] = "ctiot/upload/biz/prod/GW/";

// The publish callback is a plain function pointer and can carry no context, so it reaches the
// running fixture's list through this pointer, which is null between tests.
std::vector<std::string>* g_sent = nullptr;

// The plug-in's publish function, with a note of what it was handed.
int publish_and_note(MQTT_OPTIONS* session, int* state, int qos, const char* topic,
                     const char* payload, int length) {
  // Copied by length, so a zero byte inside the payload is kept. Noting it before the publish
  // means a failed publish still leaves an entry, which then shows up as a message that never
  // arrives.
  g_sent->emplace_back(payload, static_cast<size_t>(length));
  return su_mqtt_publish_topic(session, state, qos, topic, payload, length);
}

class CtiotRoundTrip : public fsulink::testing::TempRootTest {
 protected:
  CtiotRoundTrip() {
    session.client = unit.handle();
    session.qos = 1;
    // No session loop runs here, so the fixture sets the state word itself.
    fsulink::mqtt::store_state(&session.mqtt_socket, MQ_STATE_CONNECTED);
    // Subscribed before any uplink, since the broker does not pass earlier unretained messages to
    // a later subscriber. It throws because ASSERT macros cannot be used in a constructor.
    if (!cloud.subscribe("ctiot/upload/#")) throw std::runtime_error("subscribe failed");
    g_sent = &sent;
  }
  ~CtiotRoundTrip() override { g_sent = nullptr; }

  using Uplink = int (*)(const char*, MQTT_OPTIONS*, int*, int, const char*, su_mqtt_publish_fn);
  void call(Uplink uplink, const std::string& topic) {
    uplink("GW", &session, &session.mqtt_socket, session.qos, topic.c_str(), publish_and_note);
  }

  // Declared before both clients: they need its URI when they are built, and they are destroyed
  // before it.
  MosquittoBroker broker;
  MqttTestClient cloud{broker.uri(), "cloud-side"};
  fsulink::testing::ConnectedClient unit{broker.uri(), "unit-side"};
  MQTT_OPTIONS session{};
  std::vector<std::string> sent;
};

TEST_F(CtiotRoundTrip, EachUplinkArrivesAsBuilt) {
  SU_SIGNAL_VALUE_SET("GW", "t1", SIG_TYPE_FLOAT, 3, "21.5");
  // Starts at "0" so that the later event/upload/change case, which sets "1", is a real change.
  SU_SIGNAL_VALUE_SET("GW", "door", SIG_TYPE_INT, SIG_KIND_EVENT, "0");
  SU_SIGNAL_VALUE_SET("SUB", "a1", SIG_TYPE_STRING, 3, "on");
  SU_SIGNAL_VALUE_SET("SUB", "alarm", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  struct Case {
    const char* what;
    Uplink uplink;
    // Runs just before the uplink to set up what that case reports, such as a flagged signal.
    std::function<void()> before;
  };
  const Case cases[] = {
      {"property/upload/change", DEV_property_upload_ALL_Change, [] {}},
      {"property/upload/full", DEV_property_upload_ALL, [] {}},
      {"property/get/reply", DEV_property_upload_ALL_Reply,
       [] { GET_property_flag_to_dev_list(1, "GW", "t1"); }},
      {"control/reply", DEV_property_set_Reply, [] { SET_param_flag_to_dev_list_AO("GW", "t1"); }},
      {"event/upload/all", DEV_EVENT_upload_ALL, [] {}},
      {"event/upload/change", DEV_EVENT_upload_Change,
       [] { SU_SIGNAL_VALUE_SET("GW", "door", SIG_TYPE_INT, SIG_KIND_EVENT, "1"); }},
      {"online", DEV_ONLINE_Report, [] {}},
      {"time/request", DEV_NTP_Request, [] {}},
      {"version", DEV_ota_version_upload_ALL, [] {}},
      {"config", DEV_Config_Upload, [] {}},
      {"sample/request", TEST_PUB, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sent.clear();
    c.before();
    const std::string topic = kPrefix + std::string(c.what);
    call(c.uplink, topic);
    // Without this, an uplink that published nothing would skip the loop below and pass.
    ASSERT_FALSE(sent.empty());
    // One uplink may publish several messages; they are compared in the order sent.
    for (const std::string& payload : sent) {
      auto got = cloud.wait_message(kWaitMs);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->topic, topic);
      EXPECT_EQ(got->payload, payload);
    }
  }
  EXPECT_EQ(fsulink::mqtt::load_state(&session.mqtt_socket), MQ_STATE_CONNECTED);
}

}  // namespace
