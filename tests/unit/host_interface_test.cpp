/*
 * Exercises the calls a host program makes: it stores a set-point callback, fetches the status
 * text into its own buffer and hands in signal values and device attributes. Results are checked
 * through the records and the registry behind those calls. The callback and the status text
 * outlast a single call, so the tests that expect their initial state (no callback, empty text)
 * must run before anything in the same process has set them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fsulink.h"
#include "records/exported_records.h"
#include "support/temp_root.h"

namespace {

// The tests compare only the addresses of these two. Two functions are needed to see that a second
// registration replaces the first.
int accept_all(const char*, const char*, const char*) { return 0; }
int refuse_all(const char*, const char*, const char*) { return 1; }

// Neither zero nor a byte of the texts used here, so text, zero padding and untouched memory can
// be told apart.
constexpr char kGuard = 0x55;

// The buffer SU_MQTT_WEB_LOG filled, up to length, and whether the bytes after it
// stayed untouched.
struct WebLog {
  std::string bytes;
  bool guard_intact;
};

// Hands over a buffer that is 64 bytes longer than the length it states, then splits it there: the
// front is returned for comparison, the rest must still be guard bytes. A negative length counts
// as 0 for the sizes here but reaches the call unchanged.
WebLog web_log(int length) {
  std::vector<char> buf(static_cast<size_t>(std::max(length, 0)) + 64, kGuard);
  EXPECT_EQ(SU_MQTT_WEB_LOG(buf.data(), length), 0);
  const size_t n = static_cast<size_t>(std::max(length, 0));
  WebLog out{std::string(buf.data(), n), true};
  for (size_t i = n; i < buf.size(); ++i) out.guard_intact = out.guard_intact && buf[i] == kGuard;
  return out;
}

// The call fills the whole stated length, so the expected text needs zeros up to it: "hello" at
// length 6 is five letters and one zero.
std::string padded(const std::string& text, size_t length) {
  std::string out = text;
  out.resize(length, '\0');
  return out;
}

// The intake writes run-log entries: they go to a temporary root.
class Intake : public fsulink::testing::TempRootTest {};

}  // namespace

TEST(SetPointCallback, StoredReplacedAndRemoved) {
  EXPECT_EQ(SU_SET_AODO, nullptr);
  EXPECT_EQ(SU_SetCallProc_RC(accept_all), 0);
  EXPECT_EQ(fsulink::records::load_set_point_callback(), &accept_all);
  SU_SetCallProc_RC(refuse_all);
  EXPECT_EQ(fsulink::records::load_set_point_callback(), &refuse_all);
  // SU_SET_AODO and load_set_point_callback have to show the same stored pointer, and null means
  // that no callback is set.
  EXPECT_EQ(SU_SET_AODO, &refuse_all);
  SU_SetCallProc_RC(nullptr);
  EXPECT_EQ(fsulink::records::load_set_point_callback(), nullptr);
}

TEST(WebLog, EmptyBeforeAnyStatusText) {
  const WebLog got = web_log(1024);
  EXPECT_EQ(got.bytes, std::string(1024, '\0'));
  EXPECT_TRUE(got.guard_intact);
}

TEST(WebLog, WholeTextFitsA1024ByteBuffer) {
  // With its terminator the text takes 1023 bytes, which leaves one spare zero at the end of the
  // buffer.
  const std::string longest(1022, 't');
  WEB_LOG_WRITE("%s", longest.c_str());
  EXPECT_EQ(web_log(1024).bytes, padded(longest, 1024));
}

TEST(WebLog, ShortBuffersGetWhatFitsAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::string text;
    int length;
    std::string expected;
  };
  const std::string zhong = "\xe4\xb8\xad";     // a three-byte character
  const std::string wen = "\xe6\x96\x87";       // another
  const std::string grin = "\xf0\x9f\x98\x80";  // a four-byte character
  // One byte of each length goes to the terminator. At length 5 four bytes remain: the first
  // three-byte character fits and the second would be split, so it is dropped whole. At length 3
  // two bytes remain and nothing fits. A run of 0x80 has no character start to go back to, so the
  // cut falls at byte 3.
  const std::vector<Case> cases = {
      {"fits with its terminator", "hello", 6, "hello"},
      {"one byte short", "hello", 5, "hell"},
      {"room for the terminator only", "hello", 1, ""},
      {"cut behind a whole character", zhong + wen, 5, zhong},
      {"exactly one character fits", zhong + wen, 4, zhong},
      {"a character never split", zhong + wen, 3, ""},
      {"four-byte character never split", "a" + grin, 4, "a"},
      {"four-byte character fits", "a" + grin + "b", 6, "a" + grin},
      {"text that is not UTF-8 is cut at the byte", std::string(8, '\x80'), 4,
       std::string(3, '\x80')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WEB_LOG_WRITE("%s", c.text.c_str());
    const WebLog got = web_log(c.length);
    EXPECT_EQ(got.bytes, padded(c.expected, static_cast<size_t>(c.length)));
    EXPECT_TRUE(got.guard_intact);
  }
}

TEST(WebLog, NullBufferOrNoLengthWritesNothing) {
  WEB_LOG_WRITE("status");
  EXPECT_EQ(SU_MQTT_WEB_LOG(nullptr, 1024), 0);
  // Taken as an unsigned size, -1 would be an enormous count, so the length has to be checked
  // while it is still signed.
  for (int length : {0, -1, -1024}) {
    char buf[16];
    std::memset(buf, kGuard, sizeof buf);
    EXPECT_EQ(SU_MQTT_WEB_LOG(buf, length), 0);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, kGuard)) << length;
  }
}

TEST(JsonCommand, HasNoEffect) {
  // Both pieces of state are set beforehand, so a side effect of the command on either of them
  // would show.
  WEB_LOG_WRITE("unchanged");
  SU_SetCallProc_RC(accept_all);
  EXPECT_EQ(SU_SET_JSON_CMD_TO_SO(0, 0), 0);
  EXPECT_EQ(SU_SET_JSON_CMD_TO_SO(-1, 123456789), 0);
  EXPECT_STREQ(READ_MQTT_WEB_LOG(), "unchanged");
  EXPECT_EQ(fsulink::records::load_set_point_callback(), &accept_all);
}

TEST_F(Intake, SignalValueReachesTheRegistryInArgumentOrder) {
  SU_UPDATE_SIGNAL_INFO("dev-1", "sig-1", SIG_TYPE_INT, SIG_KIND_CHANGE, "42");
  SU_UPDATE_SIGNAL_INFO("dev-1", "sig-2", SIG_TYPE_STRING, SIG_KIND_DEC3, "text");
  DevListNode* dev = Search_Dev_list("dev-1");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev, SU_ALL_Devlist);
  SignalListNode* sig = Search_Dev_Signal_list(dev->signal_list, "sig-1");
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(sig->type, SIG_TYPE_INT);
  EXPECT_EQ(sig->kind, SIG_KIND_CHANGE);
  EXPECT_EQ(sig->value.iv, 42);
  SignalListNode* text = Search_Dev_Signal_list(dev->signal_list, "sig-2");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->type, SIG_TYPE_STRING);
  EXPECT_EQ(text->kind, SIG_KIND_DEC3);
}

TEST_F(Intake, NullTextsChangeNothing) {
  SU_UPDATE_SIGNAL_INFO(nullptr, "s", SIG_TYPE_INT, SIG_KIND_CHANGE, "1");
  SU_UPDATE_SIGNAL_INFO("d", nullptr, SIG_TYPE_INT, SIG_KIND_CHANGE, "1");
  SU_UPDATE_SIGNAL_INFO("d", "s", SIG_TYPE_INT, SIG_KIND_CHANGE, nullptr);
  SU_UPDATE_Dev_Attribute_INFO(nullptr, "p", "n", "w");
  EXPECT_EQ(SU_ALL_Devlist, nullptr);
  EXPECT_EQ(Read_list_dev_Depth(), 0);
}

// An attribute update does not create a device; a signal value has to bring the device into the
// registry first.
TEST_F(Intake, AttributesReachAKnownDeviceOnly) {
  SU_UPDATE_Dev_Attribute_INFO("unknown", "prod", "name", "pw");
  EXPECT_EQ(Search_Dev_list("unknown"), nullptr);

  SU_UPDATE_SIGNAL_INFO("dev-1", "sig-1", SIG_TYPE_INT, SIG_KIND_CHANGE, "1");
  SU_UPDATE_Dev_Attribute_INFO("dev-1", "prod", "name", "pw");
  DevListNode* dev = Search_Dev_list("dev-1");
  ASSERT_NE(dev, nullptr);
  EXPECT_STREQ(dev->product, "prod");
  EXPECT_STREQ(dev->name, "name");
  EXPECT_STREQ(dev->psw, "pw");
}
