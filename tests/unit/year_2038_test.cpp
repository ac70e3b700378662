// Times past 2038-01-19 03:14:07 UTC, the last second a 32-bit time_t holds. The unit's
// 32-bit ARM build keeps its run log, its message times and its status line right past
// it; on a 64-bit machine the same cases hold as they always did.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "fsulink.h"
#include "logging/console_log.h"
#include "logging/run_log.h"
#include "logging/status_line.h"
#include "messages/ctiot/envelope.h"
#include "messages/json_ptr.h"
#include "mqtt/session.h"
#include "platform/clock.h"
#include "support/manual_clock.h"
#include "support/program_output.h"
#include "support/scripted_client.h"
#include "support/temp_root.h"

using ::testing::ElementsAre;

namespace {

// Read in UTC, so the expected texts hold whatever the machine's zone.
class Utc : public ::testing::Test {
 protected:
  void SetUp() override { tzset(); }
  void TearDown() override {
    zone_.reset();
    tzset();
  }
  std::unique_ptr<fsulink::testing::ScopedEnv> zone_ =
      std::make_unique<fsulink::testing::ScopedEnv>("TZ", "UTC");
};

struct PinnedTime {
  int64_t sec;
  const char* text;   // run log and message time text
  const char* stamp;  // MyLog time stamp, with 250 ms
};

const PinnedTime kPinned[] = {
    {2147483647, "2038-01-19 03:14:07", "20380119 031407.250 "},  // the last 32-bit second
    {2147483648, "2038-01-19 03:14:08", "20380119 031408.250 "},  // the first one past it
    {2214131696, "2040-02-29 12:34:56", "20400229 123456.250 "},
    {4294967296, "2106-02-07 06:28:16", "21060207 062816.250 "},  // past 32 unsigned bits
};

class TimeTexts : public Utc, public ::testing::WithParamInterface<PinnedTime> {};

TEST(Year2038, EveryTargetBuildsWithSixtyFourBitTime) { EXPECT_EQ(sizeof(time_t), 8u); }

TEST_P(TimeTexts, RunLogMessageAndConsoleTimesReadTheDate) {
  const PinnedTime& t = GetParam();
  EXPECT_EQ(fsulink::platform::local_time_text(t.sec), t.text);

  char header[128];
  const int n =
      fsulink::logging::format_run_log_header(header, sizeof header, t.sec, "Create Mqtt", 7);
  EXPECT_EQ(std::string(header, static_cast<size_t>(n)),
            std::string("\n[") + t.text + " Create Mqtt      7]");

  char stamp[64];
  fsulink::logging::format_time_stamp(stamp, sizeof stamp, {t.sec, 250000});
  EXPECT_STREQ(stamp, t.stamp);

  fsulink::messages::JsonPtr msg = fsulink::messages::json_new_object();
  fsulink::messages::ctiot::add_timestamp(msg.get(), t.sec);
  EXPECT_EQ(json_object_get_int64(json_object_object_get(msg.get(), "timestamp")), t.sec * 1000);
}

INSTANTIATE_TEST_SUITE_P(PastThe32BitEnd, TimeTexts, ::testing::ValuesIn(kPinned));

// The session on a clock past 2038: it connects, uploads at once and once a period, and
// its status line counts the seconds since the last upload.
class SessionPast2038 : public fsulink::testing::TempRootTest,
                        public ::testing::WithParamInterface<PinnedTime> {};

TEST_P(SessionPast2038, UploadsOncePerPeriodAndTellsTheSecondsSince) {
  fsulink::testing::ManualClock clock(GetParam().sec);
  fsulink::testing::BrokerScript script{clock};
  fsulink::testing::ScriptedFactory factory{script};
  MQTT_OPTIONS launched = mqtt_options;
  std::strcpy(launched.server_uri, "tcp://127.0.0.1:1883");
  std::strcpy(launched.client_id, "cid-2038");
  std::strcpy(launched.dev_id, "FSU-2038");
  mqtt_options.upload_cyc_time_sec = 60;
  fsulink::mqtt::Session session(launched, fsulink::mqtt::SessionDeps{clock, factory});
  auto pass = [&](int count) {
    for (int i = 0; i < count; ++i) {
      clock.advance(std::chrono::seconds(1));
      session.tick();
    }
  };
  pass(2);
  const int64_t first = clock.now_sec();
  pass(5);
  EXPECT_EQ(fsulink::logging::status_text(), "MQTT 正常接入,5秒前进行了数据推送(周期=60 秒)");
  pass(120);
  EXPECT_THAT(script.publish_times("$dp"), ElementsAre(first, first + 61, first + 122));
}

// 2106 and later are past the session record's unsigned 32-bit seconds, which the record
// layout fixes: these cases stop at 2040.
INSTANTIATE_TEST_SUITE_P(PastThe32BitEnd, SessionPast2038,
                         ::testing::Values(kPinned[1], kPinned[2]));

}  // namespace
