// Replies to property read and write requests: forms, members in order, the read bits
// they clear, topics, the timestamp as a number and the message-ID store.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "fsulink.h"
#include "logging/run_log.h"
#include "messages/json_ptr.h"
#include "messages/message_id_store.h"
#include "registry/registry.h"
#include "support/recorded_messages.h"
#include "support/reply_probe.h"
#include "support/temp_root.h"
#include "support/wall_clock.h"

using fsulink::messages::JsonPtr;
using fsulink::testing::keys_of;
using fsulink::testing::published;
using fsulink::testing::record_publish;
using Keys = std::vector<std::string>;

using fsulink::testing::flags_of;
using fsulink::testing::num;
using fsulink::testing::parse;
using fsulink::testing::str;

namespace {

// The write tests pass this read topic too and expect it back unchanged, so a reply goes out on
// whatever topic the caller gives, not on one built from the mode or the kind of reply.
constexpr char kTopic[] = "ctiot/upload///GW/property/read/sync/m1";

class PropertyReplyTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    session.qos = 1;
    session.mqtt_socket = MQ_STATE_CONNECTED;
    // Tests that check properties by index mark their signals in the order in which they are
    // stored here, so a new signal for GW belongs after these four.
    SU_SIGNAL_VALUE_SET("GW", "t1", SIG_TYPE_FLOAT, 4, "12.5");
    SU_SIGNAL_VALUE_SET("GW", "n1", SIG_TYPE_INT, 3, "-7");
    SU_SIGNAL_VALUE_SET("GW", "s1", SIG_TYPE_STRING, 3, "on \"high\"");
    // Type 9 is given as a bare number instead of a SIG_TYPE_ name. ValueTextsFollowTheSignalType
    // expects its "0.25" to come out as "0.250000", in the same form as a float.
    SU_SIGNAL_VALUE_SET("GW", "x1", 9, 3, "0.25");
    SU_SIGNAL_VALUE_SET("SUB", "a1", SIG_TYPE_INT, 3, "4");
  }

  // The two calls number the modes differently. GET_property_flag_to_dev_list takes 1 for a
  // synchronous read and 0 for an asynchronous one, while the reply takes 1 for synchronous and 2
  // for asynchronous. A signal marked with 0 is therefore only reported by a reply in mode 2.
  int read_reply(int err, int mode, const char* dev, const char* sub, const char* topic = kTopic) {
    return DEV_property_read_async_sync_reply(err, mode, dev, sub, &session, &session.mqtt_socket,
                                              session.qos, topic, record_publish);
  }
  int write_reply(int err, int mode, const char* dev, const char* sub, const char* topic = kTopic) {
    return DEV_property_write_async_sync_reply(err, mode, dev, sub, &session, &session.mqtt_socket,
                                               session.qos, topic, record_publish);
  }
  // ASSERT macros cannot be used in a function that returns a value, so a failure here gives
  // nullptr and each caller stops on its own ASSERT_NE. Members fetched from the result are
  // borrowed: they are valid only while the returned pointer lives.
  JsonPtr only_reply() {
    EXPECT_EQ(published().size(), 1u);
    // The size check above records a failure but does not stop, and front() on an empty vector is
    // undefined.
    if (published().empty()) return nullptr;
    JsonPtr msg = parse(published().front().payload);
    EXPECT_NE(msg, nullptr) << published().front().payload;
    return msg;
  }

  MQTT_OPTIONS session{};
};

TEST_F(PropertyReplyTest, ServedReadReportsAndClearsOnlyTheModesBit) {
  GET_property_flag_to_dev_list(1, "GW", "t1");
  GET_property_flag_to_dev_list(1, "GW", "s1");
  GET_property_flag_to_dev_list(0, "GW", "s1");  // a pending asynchronous read stays
  // n1 carries only the asynchronous bit, so it must be missing from the synchronous reply below:
  // three signals are marked but two properties are expected.
  GET_property_flag_to_dev_list(0, "GW", "n1");
  fsulink::messages::write_message_id("m1");

  read_reply(0, 1, "GW", "");

  JsonPtr msg = only_reply();
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(published()[0].topic, kTopic);
  // Session and state are compared as addresses: the publish function must be handed the caller's
  // own objects, not copies of them.
  EXPECT_EQ(published()[0].session, &session);
  EXPECT_EQ(published()[0].state, &session.mqtt_socket);
  EXPECT_EQ(published()[0].qos, 1);
  // Comparing the whole list of keys checks presence, order and the absence of extra members in
  // one step. A successful reply has no errCode.
  EXPECT_EQ(keys_of(msg.get()),
            (Keys{"deviceId", "isSubDevice", "messageId", "timestamp", "success", "properties"}));
  EXPECT_EQ(str(msg.get(), "deviceId"), "GW");
  EXPECT_EQ(num(msg.get(), "isSubDevice"), 0);
  EXPECT_EQ(str(msg.get(), "messageId"), "m1");
  EXPECT_EQ(num(msg.get(), "success"), 1);
  json_object* props = json_object_object_get(msg.get(), "properties");
  ASSERT_EQ(json_object_array_length(props), 2u);
  json_object* first = json_object_array_get_idx(props, 0);
  json_object* second = json_object_array_get_idx(props, 1);
  EXPECT_EQ(keys_of(first), (Keys{"id", "value"}));
  EXPECT_EQ(str(first, "id"), "t1");
  // The value was fed as "12.5". Floats are reported with six decimals, and as text.
  EXPECT_EQ(str(first, "value"), "12.500000");
  EXPECT_EQ(str(second, "id"), "s1");
  EXPECT_EQ(str(second, "value"), "on \"high\"");

  EXPECT_EQ(flags_of("GW", "t1") & FG_READ_SYNC, 0u);
  // Masking with both bits and expecting just one proves two things at once: the synchronous bit
  // of s1 was cleared and its asynchronous bit was kept.
  EXPECT_EQ(flags_of("GW", "s1") & (FG_READ_SYNC | FG_READ_ASYNC), FG_READ_ASYNC);
  EXPECT_EQ(flags_of("GW", "n1") & FG_READ_ASYNC, FG_READ_ASYNC);
  EXPECT_EQ(fsulink::messages::message_id(), "");
}

TEST_F(PropertyReplyTest, ValueTextsFollowTheSignalType) {
  for (const char* sig : {"t1", "n1", "s1", "x1"}) GET_property_flag_to_dev_list(0, "GW", sig);
  read_reply(0, 2, "GW", "");
  JsonPtr msg = only_reply();
  ASSERT_NE(msg, nullptr);
  json_object* props = json_object_object_get(msg.get(), "properties");
  ASSERT_EQ(json_object_array_length(props), 4u);
  const char* expected[] = {"12.500000", "-7", "on \"high\"", "0.250000"};
  for (size_t i = 0; i < 4; ++i) {
    json_object* value = json_object_object_get(json_object_array_get_idx(props, i), "value");
    // json_object_get_string also turns a JSON number into text, so -7 sent as a number would pass
    // the comparison below. Only the type check shows that numeric signals travel as strings.
    EXPECT_TRUE(json_object_is_type(value, json_type_string));
    EXPECT_STREQ(json_object_get_string(value), expected[i]);
  }
}

TEST_F(PropertyReplyTest, ServedReadOfSubDeviceNamesIt) {
  GET_property_flag_to_dev_list(1, "SUB", "a1");
  // deviceId stays the main device while the properties come from the sub-device: a1 is stored
  // under SUB alone, so its value "4" cannot have come from GW.
  read_reply(0, 1, "GW", "SUB");
  JsonPtr msg = only_reply();
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(keys_of(msg.get()), (Keys{"deviceId", "isSubDevice", "subDeviceId", "messageId",
                                      "timestamp", "success", "properties"}));
  EXPECT_EQ(str(msg.get(), "deviceId"), "GW");
  EXPECT_EQ(num(msg.get(), "isSubDevice"), 1);
  EXPECT_EQ(str(msg.get(), "subDeviceId"), "SUB");
  EXPECT_EQ(
      str(json_object_array_get_idx(json_object_object_get(msg.get(), "properties"), 0), "value"),
      "4");
}

TEST_F(PropertyReplyTest, SubDeviceThatIsTheMainDeviceIsReportedAsMain) {
  GET_property_flag_to_dev_list(1, "GW", "t1");
  // A sub-device equal to the device gets the same form as an empty one: isSubDevice is 0 and the
  // subDeviceId member is left out, not sent empty.
  read_reply(0, 1, "GW", "GW");
  JsonPtr msg = only_reply();
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(num(msg.get(), "isSubDevice"), 0);
  EXPECT_EQ(str(msg.get(), "subDeviceId"), "<absent>");
}

TEST_F(PropertyReplyTest, ReadErrorFormCarriesCodeAndEmptyProperties) {
  // t1 is marked for the very mode that is answered, so a served read would report it. The empty
  // properties array is thus due to the error code and not to a lack of marked signals.
  GET_property_flag_to_dev_list(0, "GW", "t1");
  fsulink::messages::write_message_id("m9");
  const char topic[] = "ctiot/upload///GW/property/read/async/reply";
  read_reply(5103, 2, "GW", "", topic);
  JsonPtr msg = only_reply();
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(published()[0].topic, topic);
  EXPECT_EQ(keys_of(msg.get()), (Keys{"deviceId", "isSubDevice", "messageId", "timestamp",
                                      "success", "errCode", "properties"}));
  EXPECT_EQ(num(msg.get(), "success"), 0);
  EXPECT_EQ(num(msg.get(), "errCode"), 5103);
  EXPECT_EQ(str(msg.get(), "messageId"), "m9");
  EXPECT_EQ(json_object_array_length(json_object_object_get(msg.get(), "properties")), 0u);
  // The error form reports nothing and clears nothing.
  EXPECT_EQ(flags_of("GW", "t1") & FG_READ_ASYNC, FG_READ_ASYNC);
  EXPECT_EQ(fsulink::messages::message_id(), "");
}

TEST_F(PropertyReplyTest, ReadErrorFormNamesTheSubDeviceArgument) {
  // NOPE is not among the stored devices, yet the error form is sent and names it. A served read
  // of an unknown device sends nothing, as ReadThatFindsNothingMarkedSendsNothingAndClearsTheStore
  // shows.
  read_reply(5102, 2, "GW", "NOPE");
  JsonPtr msg = only_reply();
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(num(msg.get(), "isSubDevice"), 1);
  EXPECT_EQ(str(msg.get(), "subDeviceId"), "NOPE");
}

TEST_F(PropertyReplyTest, ReadThatFindsNothingMarkedSendsNothingAndClearsTheStore) {
  GET_property_flag_to_dev_list(0, "GW", "t1");  // the other mode's bit
  fsulink::messages::write_message_id("m2");
  read_reply(0, 1, "GW", "");
  read_reply(0, 1, "UNKNOWN", "");
  EXPECT_TRUE(published().empty());
  EXPECT_EQ(fsulink::messages::message_id(), "");
}

// One error code with the members its reply must have, in order. errCode is listed only where err
// is not 0.
struct WriteCase {
  int err;
  int64_t success;
  Keys keys;
};

TEST_F(PropertyReplyTest, WriteReplyForms) {
  const WriteCase cases[] = {
      {0, 1, {"deviceId", "isSubDevice", "messageId", "timestamp", "success"}},
      {5104, 0, {"deviceId", "isSubDevice", "messageId", "timestamp", "success", "errCode"}},
      {5001, 0, {"deviceId", "isSubDevice", "messageId", "timestamp", "success", "errCode"}},
  };
  for (const WriteCase& c : cases) {
    // Records pile up across the cases, so without this the second case would find four replies
    // instead of two.
    published().clear();
    // The ID is stored once for two replies: the first takes it and the second goes out with an
    // empty messageId.
    fsulink::messages::write_message_id("w1");
    for (int mode : {1, 2}) {
      EXPECT_EQ(write_reply(c.err, mode, "GW", ""), 0);
    }
    ASSERT_EQ(published().size(), 2u);
    // The mode does not change the reply.
    JsonPtr a = parse(published()[0].payload);
    JsonPtr b = parse(published()[1].payload);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(keys_of(a.get()), c.keys) << c.err;
    EXPECT_EQ(keys_of(b.get()), c.keys) << c.err;
    EXPECT_EQ(num(a.get(), "success"), c.success);
    if (c.err != 0) {
      EXPECT_EQ(num(a.get(), "errCode"), c.err);
    }
    EXPECT_EQ(str(a.get(), "messageId"), "w1");
    EXPECT_EQ(str(b.get(), "messageId"), "");  // cleared after the first was published
    EXPECT_EQ(published()[0].topic, kTopic);
  }
}

TEST_F(PropertyReplyTest, WriteReplyNamesTheSubDevice) {
  write_reply(0, 1, "GW", "SUB");
  JsonPtr msg = only_reply();
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(keys_of(msg.get()),
            (Keys{"deviceId", "isSubDevice", "subDeviceId", "messageId", "timestamp", "success"}));
}

TEST_F(PropertyReplyTest, TimestampIsAWholeSecondInMillisecondsAsANumber) {
  // An ID that reads "timestamp" must not disturb the number or the JSON around it.
  SU_SIGNAL_VALUE_SET("timestamp", "timestamp", SIG_TYPE_STRING, 3, "timestamp");
  GET_property_flag_to_dev_list(1, "timestamp", "timestamp");
  // The clock is read on both sides of the calls because a second may pass between them. Both
  // bounds are inclusive: with before and after at 1700000000, only 1700000000000 is accepted.
  const int64_t before = fsulink::testing::wall_now();
  write_reply(5104, 1, "timestamp", "");
  read_reply(0, 1, "GW", "timestamp");
  const int64_t after = fsulink::testing::wall_now();
  ASSERT_EQ(published().size(), 2u);
  for (const auto& p : published()) {
    JsonPtr msg = parse(p.payload);
    ASSERT_NE(msg, nullptr) << p.payload;
    json_object* ts = json_object_object_get(msg.get(), "timestamp");
    // json_object_get_int64 would also convert a quoted number, so the type has to be checked
    // first.
    ASSERT_TRUE(json_object_is_type(ts, json_type_int)) << p.payload;
    const int64_t ms = json_object_get_int64(ts);
    EXPECT_EQ(ms % 1000, 0);
    EXPECT_GE(ms, before * 1000);
    EXPECT_LE(ms, after * 1000);
    // The raw text is searched as well, because parsing hides the layout: one space after the
    // colon, then the digits without quotes.
    EXPECT_NE(p.payload.find("\"timestamp\": " + std::to_string(ms)), std::string::npos);
  }
}

TEST_F(PropertyReplyTest, ReplyIsShownOnStdoutAndLogged) {
  ::testing::internal::CaptureStdout();
  write_reply(0, 2, "GW", "");
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(published().size(), 1u);
  // The payload must be printed exactly as it was published, and end with a carriage return and
  // line feed.
  EXPECT_NE(out.find("String_out=" + published()[0].payload + "\r\n"), std::string::npos);
  const std::string log = temp_root.read("/tmp/mqtt_run.log");
  EXPECT_NE(log.find("mq pub info"), std::string::npos);
  EXPECT_NE(log.find("DEV_property_write_async_sync_reply"), std::string::npos);
}

TEST_F(PropertyReplyTest, NullTextsAndNoPublishFunctionAreSurvived) {
  EXPECT_EQ(DEV_property_write_async_sync_reply(0, 1, nullptr, nullptr, &session,
                                                &session.mqtt_socket, 1, kTopic, nullptr),
            0);
  // The first call has no recorder and could not add to the list, so the empty list below speaks
  // for this one: with null device, session and topic, even an error reply is not published.
  DEV_property_read_async_sync_reply(5001, 1, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                                     record_publish);
  EXPECT_TRUE(published().empty());
}

}  // namespace
