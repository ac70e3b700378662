/*
 * Checks that each heartbeat appends the eight bytes "mqtt_run" to its file, without a separator,
 * and keeps what the file already holds; 60 calls thus give 480 bytes.
 */
#include "logging/heartbeat.h"

#include <string>

#include "support/temp_root.h"

using fsulink::testing::TempRootTest;

TEST_F(TempRootTest, SixtyHeartbeatsLeave480Bytes) {
  for (int i = 0; i < 60; ++i) fsulink::logging::write_heartbeat();
  std::string expected;
  for (int i = 0; i < 60; ++i) expected += "mqtt_run";
  EXPECT_EQ(temp_root.read("/tmp/norl_mqtt_file_hb"), expected);
}

TEST_F(TempRootTest, HeartbeatExtendsAnExistingFile) {
  temp_root.write("/tmp/norl_mqtt_file_hb", "mqtt_run");
  fsulink::logging::write_heartbeat();
  EXPECT_EQ(temp_root.read("/tmp/norl_mqtt_file_hb"), "mqtt_runmqtt_run");
}
