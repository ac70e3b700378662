#include "logging/status_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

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

TEST(StatusLine, ReadBufferChangesOnlyAtTheNextRead) {
  WEB_LOG_WRITE("first");
  const char* copy = READ_MQTT_WEB_LOG();
  WEB_LOG_WRITE("second");
  EXPECT_STREQ(copy, "first");
  EXPECT_STREQ(READ_MQTT_WEB_LOG(), "second");
}

// The host may keep the pointer and read it from any thread, also after the thread that
// fetched it has ended: it stays valid and shows the text of the latest read.
TEST(StatusLine, ReadBufferOutlivesTheReadingThreadAndShowsTheCurrentText) {
  WEB_LOG_WRITE("first");
  const char* fetched = nullptr;
  std::thread reader([&] { fetched = READ_MQTT_WEB_LOG(); });
  reader.join();
  ASSERT_NE(fetched, nullptr);
  EXPECT_STREQ(fetched, "first");
  WEB_LOG_WRITE("MQTT 正常接入,%d秒前进行了数据推送(周期=%d 秒)", 3, 60);
  std::thread other([] { READ_MQTT_WEB_LOG(); });
  other.join();
  EXPECT_STREQ(fetched, "MQTT 正常接入,3秒前进行了数据推送(周期=60 秒)");
  EXPECT_EQ(READ_MQTT_WEB_LOG(), fetched);
}
