// The early-upload request lands in the global session record, once however often it is
// asked for, and not in a copy such as the one the session thread works on.
#include <gtest/gtest.h>

#include "fsulink.h"

TEST(EarlyUpload, RequestLandsOnceInTheGlobalRecord) {
  MQTT_OPTIONS session_copy = mqtt_options;
  ASSERT_EQ(mqtt_options.pub_now_flag, 0);
  SC_SET_FG();
  SC_SET_FG();
  EXPECT_EQ(mqtt_options.pub_now_flag, 1);
  EXPECT_EQ(session_copy.pub_now_flag, 0);
}
