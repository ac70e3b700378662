/*
 * Checks the time stamp, the MyLog entry and the two outcomes of myassert, both in the run log and
 * on standard output. Each logging case captures standard output around a single call and then
 * reads the log back from the test's own temporary root. That root starts without a log, so the
 * file holds just this call's entry and can be matched from its first character to its last.
 */
#include "logging/console_log.h"

#include <ctime>
#include <regex>
#include <string>

#include "fsulink.h"
#include "support/temp_root.h"

using fsulink::logging::format_time_stamp;
using fsulink::testing::TempRootTest;

namespace {

const std::string kLog = "/tmp/mqtt_run.log";
// Run-log header with tag "Create Mqtt" and line 1, then the MyLog time stamp.
const std::string kEntryStart =
    "\n\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Create Mqtt      1\\]"
    "[0-9]{8} [0-9]{6}\\.[0-9]{3} ";

class ConsoleLogTest : public TempRootTest {
 protected:
  std::string log() const { return temp_root.read(kLog); }
};

}  // namespace

TEST(TimeStamp, MillisecondsHaveLeadingZerosAndATrailingBlank) {
  struct Case {
    int64_t usec;
    const char* tail;
  };
  // Microseconds are cut to milliseconds, not rounded: 999999 gives .999 and 120500 gives .120.
  const Case cases[] = {{5000, ".005 "}, {0, ".000 "}, {999999, ".999 "}, {120500, ".120 "}};
  const time_t sec = 1700000000;
  tm local{};
  // The expected date is made in local time as well, so the test does not depend on the machine's
  // time zone.
  localtime_r(&sec, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y%m%d %H%M%S", &local);
  for (const Case& c : cases) {
    char buf[128];
    const size_t n = format_time_stamp(buf, sizeof buf, {sec, c.usec});
    EXPECT_EQ(std::string(buf, n), std::string(date) + c.tail);
  }
}

TEST(TimeStamp, StaysWithinASmallBuffer) {
  char buf[8];
  // The full stamp needs 20 characters. The result must be the length actually stored, not the
  // length wanted, or buf[n] would lie outside the buffer.
  const size_t n = format_time_stamp(buf, sizeof buf, {1700000000, 5000});
  EXPECT_LT(n, sizeof buf);
  EXPECT_EQ(buf[n], '\0');
}

TEST_F(ConsoleLogTest, MessageGoesToTheRunLogUnderCreateMqttAndEndsWithALineFeed) {
  ::testing::internal::CaptureStdout();
  MyLog(1, "connect rc=%d to %s", 0, "broker");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(log(), std::regex(kEntryStart + "connect rc=0 to broker\n")))
      << log();
  EXPECT_EQ(out, log());
}

TEST_F(ConsoleLogTest, OverlongMessageIsCutAtTheMessageBuffer) {
  // Well over the message buffer, so the cut is certain to happen.
  const std::string big(20000, 'm');
  ::testing::internal::CaptureStdout();
  MyLog(1, "%s", big.c_str());
  ::testing::internal::GetCapturedStdout();
  const std::string text = log();
  // 10239 characters of time stamp and message, then the line feed of "%s\n".
  const size_t stamp = std::string("20231114 221320.000 ").size();
  // The stamp takes 20 characters, which leaves 10219 for the message. The header's "Create Mqtt"
  // has no lower-case m, so it does not disturb the count.
  EXPECT_EQ(std::count(text.begin(), text.end(), 'm'), static_cast<long>(10239 - stamp));
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(ConsoleLogTest, SucceededAssertionIsLoggedWithoutItsDetail) {
  ::testing::internal::CaptureStdout();
  myassert("su_mqtt_app", 120, "Good rc from connect", 1, "rc was %d", 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(
      log(), std::regex(kEntryStart +
                        "Assertion succeeded, file su_mqtt_app, line 120, description: Good rc "
                        "from connect\n")))
      << log();
  // The detail of a succeeded assertion must not appear on standard output either.
  EXPECT_EQ(out.find("rc was"), std::string::npos);
}

TEST_F(ConsoleLogTest, FailedAssertionPutsTheDetailOnStandardOutputOnly) {
  ::testing::internal::CaptureStdout();
  myassert("su_mqtt_app", 130, "Good rc from subscribe", 0, "rc was %d", -1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The entry of a failed assertion ends with two line feeds, that of a succeeded one with a
  // single one.
  EXPECT_TRUE(std::regex_match(
      log(),
      std::regex(kEntryStart + "Assertion failed, file su_mqtt_app, line 130, description: Good rc "
                               "from subscribe\n\n")))
      << log();
  EXPECT_EQ(log().find("rc was"), std::string::npos);
  // The detail follows the logged text directly and gets no line feed of its own.
  EXPECT_EQ(out, log() + "rc was -1");
}
