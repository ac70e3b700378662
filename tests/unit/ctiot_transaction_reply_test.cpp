// The get and control replies in the transaction envelope, and the two exported
// operations without effect.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "fsulink.h"
#include "support/recorded_messages.h"
#include "support/reply_probe.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"
#include "support/uplink_probe.h"
#include "support/wall_clock.h"

using fsulink::messages::JsonPtr;
using fsulink::testing::flags_of;
using fsulink::testing::get;
using fsulink::testing::ids_of;
using fsulink::testing::keys_of;
using fsulink::testing::num;
using fsulink::testing::parsed;
using fsulink::testing::published;
using fsulink::testing::run_log_entries;
using fsulink::testing::scripted_publish;
using fsulink::testing::scripted_results;
using fsulink::testing::str;
using Keys = std::vector<std::string>;
using Ids = std::vector<std::string>;

namespace {

// Checks how DEV_property_upload_ALL_Reply and DEV_property_set_Reply turn pending flag bits into
// one message each. SetUp puts five signals of two devices into the registry; a test marks some of
// them, calls get_reply or set_reply, then looks at what scripted_publish recorded and at the bits
// that are left. The marks must be set before the call, because a reply that finds no matching bit
// publishes nothing. Both replies share the envelope that expect_envelope checks.
constexpr char kTopic[] = "ctiot/upload///GW/property/get/reply";

class TransactionReplyTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    SU_SIGNAL_VALUE_SET("GW", "n1", SIG_TYPE_INT, 3, "7");
    SU_SIGNAL_VALUE_SET("GW", "t1", SIG_TYPE_FLOAT, 3, "2.5");
    SU_SIGNAL_VALUE_SET("GW", "s1", SIG_TYPE_STRING, 3, "auto");
    // Type code 9 is none of the named types; the get reply is expected to carry this value as a
    // double.
    SU_SIGNAL_VALUE_SET("GW", "x1", 9, 3, "-4.25");
    // The second device shows that a reply for GW leaves the bits of other devices alone.
    SU_SIGNAL_VALUE_SET("SUB", "a1", SIG_TYPE_INT, 3, "1");
  }
  int get_reply(const char* dev = "GW", const char* topic = kTopic) {
    return DEV_property_upload_ALL_Reply(dev, &session, &session.mqtt_socket, 1, topic,
                                         scripted_publish);
  }
  int set_reply(const char* dev = "GW", const char* topic = kTopic) {
    return DEV_property_set_Reply(dev, &session, &session.mqtt_socket, 1, topic, scripted_publish);
  }
  MQTT_OPTIONS session{};
};

// The caller takes before and after around the reply call. txnNo must lie between them, ends
// included, since the whole call can fall within one second.
void expect_envelope(json_object* msg, const char* type, time_t before, time_t after) {
  EXPECT_EQ(str(msg, "msgType"), type);
  EXPECT_EQ(str(msg, "deviceId"), "GW");
  json_object* txn = get(msg, "txnNo");
  EXPECT_TRUE(json_object_is_type(txn, json_type_int));
  EXPECT_GE(json_object_get_int64(txn), before);
  EXPECT_LE(json_object_get_int64(txn), after);
  EXPECT_TRUE(json_object_is_type(get(msg, "result"), json_type_int));
  EXPECT_EQ(num(msg, "result"), 1);
  EXPECT_EQ(get(msg, "timestamp"), nullptr);
}

TEST_F(TransactionReplyTest, GetReplyCarriesTypedValuesOfTheMarkedSignalsAndClearsTheirBit) {
  // A first argument of 1 sets FG_READ_SYNC and 0 sets FG_READ_ASYNC, so t1 ends up with both
  // bits.
  for (const char* sig : {"n1", "t1", "s1", "x1"}) GET_property_flag_to_dev_list(1, "GW", sig);
  GET_property_flag_to_dev_list(0, "GW", "t1");   // an asynchronous read stays pending
  GET_property_flag_to_dev_list(1, "SUB", "a1");  // another device
  const time_t before = fsulink::testing::wall_now();
  EXPECT_EQ(get_reply(), 0);
  const time_t after = fsulink::testing::wall_now();

  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0].topic, kTopic);
  JsonPtr msg = parsed(published()[0].payload);
  ASSERT_NE(msg, nullptr);
  // Keys is a vector, so this fixes the order of the members as well as their names.
  EXPECT_EQ(keys_of(msg.get()), (Keys{"msgType", "deviceId", "txnNo", "result", "resultList"}));
  expect_envelope(msg.get(), "/property/get/reply", before, after);
  json_object* list = get(msg.get(), "resultList");
  EXPECT_EQ(ids_of(list), (Ids{"n1", "t1", "s1", "x1"}));
  struct Expected {
    json_type type;
    const char* text;
  };
  // Indexed like the ID list above: entry 1 is t1 with the double 2.5. The text is compared too,
  // so a double must print without extra digits.
  const Expected expected[] = {{json_type_int, "7"},
                               {json_type_double, "2.5"},
                               {json_type_string, "auto"},
                               {json_type_double, "-4.25"}};
  for (size_t i = 0; i < 4; ++i) {
    json_object* entry = json_object_array_get_idx(list, i);
    EXPECT_EQ(keys_of(entry), (Keys{"id", "value", "devNo"}));
    EXPECT_TRUE(json_object_is_type(get(entry, "value"), expected[i].type)) << i;
    EXPECT_STREQ(json_object_get_string(get(entry, "value")), expected[i].text);
    EXPECT_TRUE(json_object_is_type(get(entry, "devNo"), json_type_int));
    EXPECT_EQ(num(entry, "devNo"), 0);
  }
  for (const char* sig : {"n1", "t1", "s1", "x1"}) {
    EXPECT_EQ(flags_of("GW", sig) & FG_READ_SYNC, 0u) << sig;
  }
  // Only the synchronous bit of t1 was consumed; its asynchronous one waits for another upload.
  EXPECT_EQ(flags_of("GW", "t1") & FG_READ_ASYNC, FG_READ_ASYNC);
  EXPECT_EQ(flags_of("SUB", "a1") & FG_READ_SYNC, FG_READ_SYNC);
  EXPECT_EQ(run_log_entries("mq pub info").back().text, "DEV_property_upload_ALL_Reply");
}

TEST_F(TransactionReplyTest, GetReplyWithoutMarkedSignalsPublishesNothing) {
  GET_property_flag_to_dev_list(0, "GW", "n1");
  // The empty list is still built and printed, and as nothing is published, standard output is the
  // one place to see it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(get_reply(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(published().empty());
  EXPECT_NE(out.find("\"resultList\": [ ] }\r\n"), std::string::npos) << out;
  // An unknown device ends like one without marks: result 0 and no message.
  EXPECT_EQ(get_reply("nobody"), 0);
  EXPECT_TRUE(published().empty());
}

TEST_F(TransactionReplyTest, RefusedGetReplyStillConsumesTheReadBit) {
  GET_property_flag_to_dev_list(1, "GW", "n1");
  // The refusal does not reach the caller, who gets 0, and the bit is gone, so a second call would
  // not repeat the reply.
  scripted_results().push_back(-3);
  EXPECT_EQ(get_reply(), 0);
  EXPECT_EQ(flags_of("GW", "n1") & FG_READ_SYNC, 0u);
}

TEST_F(TransactionReplyTest, ControlReplyConfirmsAndClearsEveryControlBit) {
  SET_param_flag_to_dev_list_AO("GW", "n1");
  SET_param_flag_to_dev_list_AO("GW", "s1");
  SET_param_flag_to_dev_list_AO("SUB", "a1");
  const time_t before = fsulink::testing::wall_now();
  EXPECT_EQ(set_reply(), 0);
  const time_t after = fsulink::testing::wall_now();
  // Two marked signals of GW give a single confirmation, which names neither of them.
  ASSERT_EQ(published().size(), 1u);
  JsonPtr msg = parsed(published()[0].payload);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(keys_of(msg.get()), (Keys{"msgType", "deviceId", "txnNo", "result"}));
  expect_envelope(msg.get(), "/control/reply", before, after);
  EXPECT_EQ(flags_of("GW", "n1") & FG_SET, 0u);
  EXPECT_EQ(flags_of("GW", "s1") & FG_SET, 0u);
  EXPECT_EQ(flags_of("SUB", "a1") & FG_SET, FG_SET);

  EXPECT_EQ(set_reply(), 0);
  EXPECT_EQ(published().size(), 1u) << "no control bit left: no message";
}

// Each of the three calls lacks something else: the device ID, the topic, then the publish
// function.
TEST_F(TransactionReplyTest, NullArgumentsPublishNothingAndConsumeNothing) {
  GET_property_flag_to_dev_list(1, "GW", "n1");
  SET_param_flag_to_dev_list_AO("GW", "n1");
  EXPECT_EQ(get_reply(nullptr), 0);
  EXPECT_EQ(set_reply("GW", nullptr), 0);
  EXPECT_EQ(DEV_property_set_Reply("GW", &session, nullptr, 1, kTopic, nullptr), 0);
  EXPECT_TRUE(published().empty());
  // Both bits survive, so a later call with complete arguments can still send the replies.
  EXPECT_EQ(flags_of("GW", "n1") & (FG_READ_SYNC | FG_SET), FG_READ_SYNC | FG_SET);
  const auto entries = run_log_entries("mq pub info");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text,
            "DEV_property_upload_ALL_Reply: no device ID given, nothing published");
  EXPECT_EQ(entries[1].text, "DEV_property_set_Reply: no topic given, nothing published");
}

TEST_F(TransactionReplyTest, ControlReplyAndAllDevHaveNoEffect) {
  SET_param_flag_to_dev_list_AO("GW", "n1");
  EXPECT_EQ(DEV_Control_Reply(1, 2, 3, 4), 0);
  // The result is the number of devices in the registry: GW and SUB at first, then THIRD as well.
  EXPECT_EQ(ALL_DEV(), 2);
  SU_SIGNAL_VALUE_SET("THIRD", "c", SIG_TYPE_INT, 3, "1");
  EXPECT_EQ(ALL_DEV(), 3);
  EXPECT_TRUE(published().empty());
  EXPECT_EQ(flags_of("GW", "n1") & FG_SET, FG_SET);
}

}  // namespace
