#include "logging/status_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fsulink.h"

using fsulink::logging::status_text;

TEST(StatusLine, EmptyBeforeTheFirstWrite) {
  EXPECT_STREQ(READ_MQTT_WEB_LOG(), "");
  EXPECT_EQ(status_text(), "");
}

TEST(StatusLine, EachWriteReplacesTheWholeText) {
  EXPECT_EQ(WEB_LOG_WRITE("MQTT 启动中,Wait %d Sec 等待A接口采集一轮", 29), 1);
  EXPECT_STREQ(READ_MQTT_WEB_LOG(), "MQTT 启动中,Wait 29 Sec 等待A接口采集一轮");
  WEB_LOG_WRITE("MQTT 连接成功,订阅主题中");
  EXPECT_EQ(status_text(), "MQTT 连接成功,订阅主题中");
  WEB_LOG_WRITE("ok");
  const char* text = READ_MQTT_WEB_LOG();
  EXPECT_STREQ(text, "ok");
  // No tail of the longer text before stays in the buffer.
  for (size_t i = 2; i < fsulink::logging::kStatusBuffer; ++i) ASSERT_EQ(text[i], '\0') << i;
}

TEST(StatusLine, LongTextIsCutTo1022Characters) {
  const std::string big(3000, 's');
  WEB_LOG_WRITE("%s", big.c_str());
  EXPECT_EQ(std::strlen(READ_MQTT_WEB_LOG()), 1022u);
  EXPECT_EQ(status_text(), std::string(1022, 's'));
}

TEST(StatusLine, ReaderHoldsACopyOfItsOwn) {
  WEB_LOG_WRITE("first");
  const char* copy = READ_MQTT_WEB_LOG();
  WEB_LOG_WRITE("second");
  EXPECT_STREQ(copy, "first");
  EXPECT_STREQ(READ_MQTT_WEB_LOG(), "second");
}
