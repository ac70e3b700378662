// The one publish function against a real broker: what it sends, when it refuses to send,
// and how a refusal by the MQTT library marks the session for reconnection.
#include <MQTTClient.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "fsulink.h"
#include "mqtt/session_state_word.h"
#include "support/connected_client.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"

using fsulink::testing::ConnectedClient;
using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;
using fsulink::testing::run_log_entries;
using fsulink::testing::RunLogEntry;
using fsulink::testing::TempRootTest;

namespace {

constexpr char kTopic[] = "$dp";
// The tag under which the publish function's own entries stand in the run log; the refusal message
// is looked up under a different one.
constexpr char kPublishTag[] = "su_mqtt_publish_topic";
constexpr int kWaitMs = 20000;

class Publish : public TempRootTest {
 protected:
  // Runs after all the members are constructed, so both clients are connected by then. The session
  // record is filled by hand, with no session loop behind it: changes of its state during a test
  // come from the publish function or from the test itself.
  Publish() {
    session.client = plugin.handle();
    session.qos = 1;
    fsulink::mqtt::store_state(&session.mqtt_socket, MQ_STATE_CONNECTED);
    // Throws because the fatal gtest assertions cannot be used in a constructor.
    if (!cloud.subscribe(kTopic)) throw std::runtime_error("subscribe failed");
  }

  int publish(const std::string& payload) {
    // Pointer and size are passed on, so zero bytes inside the payload count as content.
    return su_mqtt_publish_topic(&session, &session.mqtt_socket, 1, kTopic, payload.data(),
                                 static_cast<int>(payload.size()));
  }
  int state() { return fsulink::mqtt::load_state(&session.mqtt_socket); }

  // The order of these members matters: both clients take the broker's address, so the broker must
  // be constructed before them and is destroyed after them.
  MosquittoBroker broker;
  MqttTestClient cloud{broker.uri(), "cloud-side"};
  ConnectedClient plugin{broker.uri(), "plugin-side"};
  MQTT_OPTIONS session{};
};

// A data-point frame around text: type byte 3, the 16-bit length, the text.
std::string frame_of(const std::string& text) {
  // The length is big-endian: 4997 becomes 13 85 and 97 becomes 00 61. It holds at most 65,535;
  // for longer text the upper bits would be cut off.
  std::string frame = {'\x03', static_cast<char>(text.size() >> 8),
                       static_cast<char>(text.size() & 0xff)};
  return frame + text;
}

std::string hex_entry(const void* session, const void* client) {
  char text[64];
  std::snprintf(text, sizeof text, "c=%lx %lx\r\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(session)),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(client)));
  return text;
}

TEST_F(Publish, MessageArrivesByteForByte) {
  struct Case {
    // What the cloud must receive, in full. The logged text beside it is what the run log shows,
    // which ends at the first zero byte and so can be much shorter.
    std::string payload;
    std::string logged;
  };
  // The cases sit around the limits of the log. 4096 bytes are logged whole and without a suffix,
  // while 3 + 4997 = 5000 bytes are cut to 4096 and followed by the length. The 70,000 zero bytes
  // arrive complete although nothing of them is logged.
  const Case cases[] = {
      {"{\"msgid\":\"SET_POINT_ACK\"}", "{\"msgid\":\"SET_POINT_ACK\"}"},
      {std::string("ab\0cd", 5), "ab"},
      {std::string("\x03\x00\x02{}", 5), "\x03"},  // a frame whose length holds a zero byte
      {std::string(70000, '\0') + "tail", ""},
      // Up to 4 KiB of the payload, then its length.
      {std::string(100, 'p'), std::string(100, 'p')},
      {std::string(4096, 'q'), std::string(4096, 'q')},
      {frame_of(std::string(4997, 'r')),
       frame_of(std::string(4997, 'r')).substr(0, 4096) + "... (5000 bytes)"},
      {frame_of(std::string(97, 's')), "\x03"},  // 100 bytes; its length's high byte is zero
  };
  for (const Case& c : cases) {
    ASSERT_EQ(publish(c.payload), 0);
    EXPECT_EQ(state(), MQ_STATE_CONNECTED);
    auto got = cloud.wait_message(kWaitMs);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->topic, kTopic);
    EXPECT_EQ(got->payload, c.payload);
    const std::vector<RunLogEntry> logged = run_log_entries(kPublishTag);
    ASSERT_GE(logged.size(), 3u);
    // The log keeps growing over the cases, so the three entries of this publish are taken from
    // its end, in the order state, handles, payload.
    const RunLogEntry* last = &logged[logged.size() - 3];
    EXPECT_EQ(last[0].text, "*mqtt_socket=1\r\n");
    EXPECT_EQ(last[1].text, hex_entry(&session, session.client));
    EXPECT_EQ(last[2].text, "topic=$dp,payload=" + c.logged);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(last[i].line, 1);
  }
}

TEST_F(Publish, LengthDecidesWhatIsSentAndLogged) {
  // Frames carry no terminator: the bytes after the length belong to someone else.
  const char buffer[] = "abcdef";
  ASSERT_EQ(su_mqtt_publish_topic(&session, &session.mqtt_socket, 1, kTopic, buffer, 3), 0);
  auto got = cloud.wait_message(kWaitMs);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->payload, "abc");
  EXPECT_EQ(run_log_entries(kPublishTag).back().text, "topic=$dp,payload=abc");
}

TEST_F(Publish, NotConnectedSendsNothingAndLogsOnlyTheState) {
  // Each state other than connected gives -3 and is left as it was.
  for (int not_connected : {MQ_STATE_DISCONNECTED, MQ_STATE_RECONNECT, MQ_STATE_LOST}) {
    fsulink::mqtt::store_state(&session.mqtt_socket, not_connected);
    // Counted over all tags, so an extra entry under another tag would be noticed too.
    const size_t before = run_log_entries().size();
    EXPECT_EQ(publish("must not leave"), -3);
    EXPECT_EQ(state(), not_connected);
    const std::vector<RunLogEntry> all = run_log_entries();
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back().tag, kPublishTag);
    EXPECT_EQ(all.back().text, "*mqtt_socket=" + std::to_string(not_connected) + "\r\n");
  }
  // Messages from one client arrive in order: the marker comes first only if nothing
  // was sent before it.
  fsulink::mqtt::store_state(&session.mqtt_socket, MQ_STATE_CONNECTED);
  ASSERT_EQ(publish("marker"), 0);
  auto got = cloud.wait_message(kWaitMs);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->payload, "marker");
}

TEST_F(Publish, RefusalByTheLibraryMarksTheSessionForReconnection) {
  // The byte ff never occurs in valid UTF-8, so the library refuses the topic although the
  // connection itself is still up.
  const std::string not_utf8 = "$dp/\xff";
  EXPECT_EQ(su_mqtt_publish_topic(&session, &session.mqtt_socket, 1, not_utf8.c_str(), "x", 1),
            MQTTCLIENT_BAD_UTF8_STRING);
  EXPECT_EQ(state(), MQ_STATE_RECONNECT);
  bool refusal_logged = false;
  for (const RunLogEntry& e : run_log_entries("Create Mqtt")) {
    // Gathers over all entries, since the message need not be the last one under this tag.
    refusal_logged |= e.text.find("mqtt " + not_utf8 + " pub err ,reconnect") != std::string::npos;
  }
  EXPECT_TRUE(refusal_logged);

  fsulink::mqtt::store_state(&session.mqtt_socket, MQ_STATE_CONNECTED);
  plugin.disconnect();
  EXPECT_EQ(publish("after disconnect"), MQTTCLIENT_DISCONNECTED);
  EXPECT_EQ(state(), MQ_STATE_RECONNECT);
  // With the state still marked connected, the payload is logged before the library is asked, so a
  // refused message appears in the log as well.
  EXPECT_EQ(run_log_entries(kPublishTag).back().text, "topic=$dp,payload=after disconnect");

  // A second refusal leaves the mark as it is.
  EXPECT_EQ(publish("again"), -3);
  EXPECT_EQ(state(), MQ_STATE_RECONNECT);
}

TEST_F(Publish, SessionWithoutClientIsRefusedAndReconnected) {
  // The state still says connected, so the call gets past that check and the null handle is what
  // makes it fail.
  session.client = nullptr;
  EXPECT_EQ(publish("no client"), MQTTCLIENT_NULL_PARAMETER);
  EXPECT_EQ(state(), MQ_STATE_RECONNECT);
}

}  // namespace
