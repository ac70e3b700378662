// The test broker and the cloud-side client that the MQTT tests stand on.
#include <gtest/gtest.h>

#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"

using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;

TEST(TestBroker, CarriesMessagesByteForByteAndRestartsOnItsPort) {
  MosquittoBroker broker;
  {
    MqttTestClient sub(broker.uri(), "sub");
    MqttTestClient pub(broker.uri(), "pub");
    ASSERT_TRUE(sub.subscribe("$dp"));
    const std::string payload("\x03\x00\x02{}", 5);
    ASSERT_TRUE(pub.publish("$dp", payload));
    auto m = sub.wait_message(5000);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->topic, "$dp");
    EXPECT_EQ(m->payload, payload);
  }
  int port = broker.port();
  broker.stop();
  EXPECT_FALSE(fsulink::testing::wait_for_port(port, 100));
  broker.start();
  EXPECT_EQ(broker.port(), port);
  MqttTestClient again(broker.uri(), "again");
}
