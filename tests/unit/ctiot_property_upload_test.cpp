// The property uploads: members in order and their types, which signals each reports,
// the change marks the change upload consumes, and how a refused publish gives them back.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <utility>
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
using fsulink::testing::new_marker_of;
using fsulink::testing::parsed;
using fsulink::testing::published;
using fsulink::testing::run_log_entries;
using fsulink::testing::scripted_publish;
using fsulink::testing::scripted_results;
using fsulink::testing::str;
using Keys = std::vector<std::string>;
using Ids = std::vector<std::string>;

namespace {

constexpr char kTopic[] = "ctiot/upload/biz/prod/GW/property/upload";

// Each test starts with four signals on GW, the main device, that cover the three value types.
// change() and full() take the device, topic and publish function as arguments so that single ones
// can be replaced.
class PropertyUploadTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    session.qos = 1;
    // The uploads get a pointer to this field as their state argument, and one test checks that
    // the same pointer reaches the publish function.
    session.mqtt_socket = MQ_STATE_CONNECTED;
    SU_SIGNAL_VALUE_SET("GW", "t1", SIG_TYPE_FLOAT, 4, "12.5");
    SU_SIGNAL_VALUE_SET("GW", "n1", SIG_TYPE_INT, 3, "7");
    // The quotes in the text make the upload escape a value.
    SU_SIGNAL_VALUE_SET("GW", "s1", SIG_TYPE_STRING, 3, "on \"high\"");
    // A first value of 0 sets the new marker but not the changed bit, so z1 shows which of the two
    // marks a test depends on.
    SU_SIGNAL_VALUE_SET("GW", "z1", SIG_TYPE_FLOAT, 3, "0");  // new, never changed
  }

  int change(const char* dev = "GW", const char* topic = kTopic,
             su_mqtt_publish_fn publish = scripted_publish) {
    return DEV_property_upload_ALL_Change(dev, &session, &session.mqtt_socket, session.qos, topic,
                                          publish);
  }
  int full(const char* dev = "GW", const char* topic = kTopic,
           su_mqtt_publish_fn publish = scripted_publish) {
    return DEV_property_upload_ALL(dev, &session, &session.mqtt_socket, session.qos, topic,
                                   publish);
  }
  // Returns null if there is no such message or it does not parse. The EXPECTs do not stop the
  // function, so callers must check the result before using it.
  JsonPtr message(size_t i) {
    EXPECT_LT(i, published().size());
    if (i >= published().size()) return nullptr;
    JsonPtr msg = parsed(published()[i].payload);
    EXPECT_NE(msg, nullptr) << published()[i].payload;
    return msg;
  }

  MQTT_OPTIONS session{};
};

// The timestamp is a JSON integer: a whole second of the call, in milliseconds.
void expect_timestamp(json_object* msg, time_t before, time_t after) {
  // The caller reads the clock before and after the upload. Both limits are inclusive because the
  // call may run within one second or cross into the next.
  json_object* ts = get(msg, "timestamp");
  ASSERT_TRUE(json_object_is_type(ts, json_type_int));
  const int64_t ms = json_object_get_int64(ts);
  // The time is taken in whole seconds and then multiplied, so the last three digits are 0.
  EXPECT_EQ(ms % 1000, 0);
  EXPECT_GE(ms, static_cast<int64_t>(before) * 1000);
  EXPECT_LE(ms, static_cast<int64_t>(after) * 1000);
}

void expect_int(json_object* msg, const char* key, int64_t value) {
  json_object* v = get(msg, key);
  // The type is checked separately because json_object_get_int64 also converts a string such as
  // "7", which would hide a number sent in quotes.
  EXPECT_TRUE(json_object_is_type(v, json_type_int)) << key;
  EXPECT_EQ(json_object_get_int64(v), value) << key;
}

TEST_F(PropertyUploadTest, ChangeUploadOfTheMainDeviceAloneReportsAndConsumesEverySignal) {
  const time_t before = fsulink::testing::wall_now();
  EXPECT_EQ(change(), 0);
  const time_t after = fsulink::testing::wall_now();

  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0].topic, kTopic);
  // Session and state are compared as addresses: the publish function must get the caller's own
  // objects.
  EXPECT_EQ(published()[0].session, &session);
  EXPECT_EQ(published()[0].state, &session.mqtt_socket);
  EXPECT_EQ(published()[0].qos, 1);
  JsonPtr msg = message(0);
  ASSERT_NE(msg, nullptr);
  // isSubDevice comes last in this message, while the full upload writes it second.
  EXPECT_EQ(keys_of(msg.get()),
            (Keys{"deviceId", "isFull", "timestamp", "properties", "isSubDevice"}));
  EXPECT_EQ(str(msg.get(), "deviceId"), "GW");
  expect_int(msg.get(), "isFull", 0);
  expect_int(msg.get(), "isSubDevice", 0);
  expect_timestamp(msg.get(), before, after);

  json_object* props = get(msg.get(), "properties");
  EXPECT_EQ(ids_of(props), (Ids{"t1", "n1", "s1", "z1"}));
  // Values are sent as strings whatever the signal's type. Floats get six decimals, so 12.5
  // becomes 12.500000, and integers get none.
  const char* values[] = {"12.500000", "7", "on \"high\"", "0.000000"};
  for (size_t i = 0; i < 4; ++i) {
    json_object* entry = json_object_array_get_idx(props, i);
    EXPECT_EQ(keys_of(entry), (Keys{"id", "value"}));
    json_object* value = get(entry, "value");
    EXPECT_TRUE(json_object_is_type(value, json_type_string));
    EXPECT_STREQ(json_object_get_string(value), values[i]);
  }
  // Both marks are consumed, also for z1, which had only the new marker.
  for (const char* sig : {"t1", "n1", "s1", "z1"}) {
    EXPECT_EQ(flags_of("GW", sig) & FG_CHANGED, 0u) << sig;
    EXPECT_EQ(new_marker_of("GW", sig), 0) << sig;
  }
  // Other bits are not the change upload's to clear.
  EXPECT_EQ(flags_of("GW", "n1") & FG_EVENT, 0u);

  // Unchanged signals of the main device are reported again.
  ASSERT_EQ(change(), 0);
  JsonPtr again = message(1);
  ASSERT_NE(again, nullptr);
  // The main device's signals are listed whatever their marks, so this second message is as long
  // as the first.
  EXPECT_EQ(ids_of(get(again.get(), "properties")), (Ids{"t1", "n1", "s1", "z1"}));
}

TEST_F(PropertyUploadTest, ChangeUploadListsOnlyNewAndChangedSubDeviceSignals) {
  // A sub-device signal needs both the new marker and the changed bit. a0 and b0 have only the
  // marker, because their first value is 0.
  SU_SIGNAL_VALUE_SET("SUB1", "a0", SIG_TYPE_FLOAT, 3, "0");   // new, unchanged
  SU_SIGNAL_VALUE_SET("SUB2", "b0", SIG_TYPE_INT, 3, "0");     // new, unchanged
  SU_SIGNAL_VALUE_SET("SUB2", "b1", SIG_TYPE_INT, 3, "5");     // new and changed
  SU_SIGNAL_VALUE_SET("SUB2", "b2", SIG_TYPE_STRING, 3, "x");  // new and changed

  ASSERT_EQ(change(), 0);
  JsonPtr msg = message(0);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(keys_of(msg.get()), (Keys{"deviceId", "isFull", "timestamp", "properties",
                                      "subDeviceList", "isSubDevice"}));
  expect_int(msg.get(), "isSubDevice", 1);
  json_object* subs = get(msg.get(), "subDeviceList");
  // SUB1 has no signal that passes, so it gets no entry at all rather than one with an empty list.
  ASSERT_EQ(json_object_array_length(subs), 1u);
  json_object* sub = json_object_array_get_idx(subs, 0);
  EXPECT_EQ(keys_of(sub), (Keys{"subDeviceId", "properties"}));
  EXPECT_EQ(str(sub, "subDeviceId"), "SUB2");
  EXPECT_EQ(ids_of(get(sub, "properties")), (Ids{"b1", "b2"}));
  EXPECT_EQ(str(json_object_array_get_idx(get(sub, "properties"), 0), "value"), "5");

  for (const char* sig : {"b1", "b2"}) {
    EXPECT_EQ(flags_of("SUB2", sig) & FG_CHANGED, 0u) << sig;
    EXPECT_EQ(new_marker_of("SUB2", sig), 0) << sig;
  }
  // Signals that failed the test are not touched.
  EXPECT_EQ(new_marker_of("SUB2", "b0"), 1);
  EXPECT_EQ(new_marker_of("SUB1", "a0"), 1);

  // A reported sub-device signal that changes again is not listed again.
  SU_SIGNAL_VALUE_SET("SUB2", "b1", SIG_TYPE_INT, 3, "6");
  ASSERT_EQ(change(), 0);
  JsonPtr second = message(1);
  ASSERT_NE(second, nullptr);
  // With no sub-device to report, the member is left out and isSubDevice is 0, even though
  // sub-devices are registered.
  EXPECT_EQ(get(second.get(), "subDeviceList"), nullptr);
  expect_int(second.get(), "isSubDevice", 0);
  // b1 has lost its new marker and so fails the test. Its changed bit stays set because the upload
  // only takes marks from signals it lists.
  EXPECT_EQ(flags_of("SUB2", "b1") & FG_CHANGED, FG_CHANGED);
}

TEST_F(PropertyUploadTest, RefusedChangeUploadGivesItsMarksBackAndReturnsTheRefusal) {
  SU_SIGNAL_VALUE_SET("SUB", "c1", SIG_TYPE_INT, 3, "5");
  ASSERT_EQ(change(), 0);  // GW's marks consumed; z1 now has neither bit nor marker
  // t1 now has the changed bit without the marker, while c2 and c3 have both, so the restore has
  // to tell the cases apart.
  SU_SIGNAL_VALUE_SET("GW", "t1", SIG_TYPE_FLOAT, 4, "13.5");
  SU_SIGNAL_VALUE_SET("SUB", "c2", SIG_TYPE_INT, 3, "8");
  SU_SIGNAL_VALUE_SET("SUB", "c3", SIG_TYPE_INT, 3, "9");

  // A negative and a positive result are both refusals and come back unchanged. The second round
  // also shows that the marks given back are enough for the signals to be taken again.
  for (int refusal : {-3, 14}) {
    scripted_results().push_back(refusal);
    EXPECT_EQ(change(), refusal);
    EXPECT_EQ(flags_of("GW", "t1") & FG_CHANGED, FG_CHANGED) << refusal;
    // z1 was in the refused message although it had no mark. The restore gives back only what the
    // call took, and does not mark all the signals it sent.
    EXPECT_EQ(flags_of("GW", "z1") & FG_CHANGED, 0u) << "as it was before the call";
    EXPECT_EQ(new_marker_of("GW", "z1"), 0);
    for (const char* sig : {"c2", "c3"}) {
      EXPECT_EQ(flags_of("SUB", sig) & FG_CHANGED, FG_CHANGED) << sig;
      EXPECT_EQ(new_marker_of("SUB", sig), 1) << sig;
    }
  }
  ASSERT_EQ(change(), 0);
  // One accepted, two refused and one more accepted message: refused ones are recorded as well.
  ASSERT_EQ(published().size(), 4u);
  JsonPtr sent = message(3);
  ASSERT_NE(sent, nullptr);
  json_object* subs = get(sent.get(), "subDeviceList");
  ASSERT_EQ(json_object_array_length(subs), 1u);
  // c1 is absent because the first, accepted upload consumed its marks.
  EXPECT_EQ(ids_of(get(json_object_array_get_idx(subs, 0), "properties")), (Ids{"c2", "c3"}));
  EXPECT_EQ(new_marker_of("SUB", "c2"), 0);
}

// A change that arrives while a refused message is on its way is kept with the ones
// given back: the next upload reports all of them.
int refuse_while_feeding(MQTT_OPTIONS* session, int* state, int qos, const char* topic,
                         const char* payload, int length) {
  // Records the message first, so the values sent are those from before the changes below. The
  // intake is then called from inside the publish function, so the upload must not hold a lock the
  // intake needs while it publishes. The result of the recording call is not used.
  scripted_publish(session, state, qos, topic, payload, length);
  SU_SIGNAL_VALUE_SET("SUB", "d1", SIG_TYPE_INT, 3, "41");  // reported one, changed again
  SU_SIGNAL_VALUE_SET("SUB", "d2", SIG_TYPE_INT, 3, "42");  // new meanwhile
  return -3;
}

TEST_F(PropertyUploadTest, ChangeArrivingDuringARefusedPublishIsReportedNextTime) {
  SU_SIGNAL_VALUE_SET("SUB", "d1", SIG_TYPE_INT, 3, "40");
  // The message refused here carries d1 with the value 40. Its marks are given back after the
  // intake has stored 41 and added d2.
  EXPECT_EQ(change("GW", kTopic, refuse_while_feeding), -3);
  ASSERT_EQ(change(), 0);
  JsonPtr sent = message(1);
  ASSERT_NE(sent, nullptr);
  json_object* subs = get(sent.get(), "subDeviceList");
  ASSERT_EQ(json_object_array_length(subs), 1u);
  json_object* props = get(json_object_array_get_idx(subs, 0), "properties");
  EXPECT_EQ(ids_of(props), (Ids{"d1", "d2"}));
  // The next upload reads the value afresh: giving back marks must not bring back the old 40.
  EXPECT_EQ(str(json_object_array_get_idx(props, 0), "value"), "41");
}

TEST_F(PropertyUploadTest, FullUploadListsTheNamedDeviceAndTouchesNoMark) {
  struct Case {
    const char* device;
    Ids ids;
  };
  // These two sub-devices make isSubDevice 1 in all three cases below, even when the named device
  // is the main one or unknown.
  SU_SIGNAL_VALUE_SET("SUB1", "a1", SIG_TYPE_INT, 3, "3");
  SU_SIGNAL_VALUE_SET("SUB2", "b1", SIG_TYPE_FLOAT, 3, "1.25");
  // An unknown device is not refused: it gets a message with an empty list and the result 0.
  const Case cases[] = {{"GW", {"t1", "n1", "s1", "z1"}}, {"SUB2", {"b1"}}, {"nobody", {}}};
  for (const Case& c : cases) {
    published().clear();
    const time_t before = fsulink::testing::wall_now();
    EXPECT_EQ(full(c.device), 0);
    const time_t after = fsulink::testing::wall_now();
    JsonPtr msg = message(0);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(keys_of(msg.get()),
              (Keys{"deviceId", "isSubDevice", "isFull", "timestamp", "properties"}));
    // deviceId is the ID given by the caller, also for a sub-device. There is no separate
    // subDeviceId member here.
    EXPECT_EQ(str(msg.get(), "deviceId"), c.device);
    expect_int(msg.get(), "isSubDevice", 1);  // the registry holds sub-devices
    expect_int(msg.get(), "isFull", 1);
    expect_timestamp(msg.get(), before, after);
    EXPECT_EQ(ids_of(get(msg.get(), "properties")), c.ids) << c.device;
  }
  // The list now holds only the message for the unknown device, so there is no first entry to read
  // a value from.
  EXPECT_EQ(str(json_object_array_get_idx(get(message(0).get(), "properties"), 0), "value"),
            "<absent>");
  // Three full uploads have run by now, two of them over these signals, and the marks are as the
  // intake left them.
  EXPECT_EQ(flags_of("GW", "t1") & FG_CHANGED, FG_CHANGED);
  EXPECT_EQ(new_marker_of("GW", "t1"), 1);
  EXPECT_EQ(new_marker_of("SUB2", "b1"), 1);
}

TEST_F(PropertyUploadTest, FullUploadOfALoneDeviceSaysNoSubDevice) {
  ASSERT_EQ(full(), 0);
  JsonPtr msg = message(0);
  ASSERT_NE(msg, nullptr);
  // With only GW registered the same member is 0, so it tells whether the registry holds
  // sub-devices.
  expect_int(msg.get(), "isSubDevice", 0);
  json_object* first = json_object_array_get_idx(get(msg.get(), "properties"), 0);
  EXPECT_EQ(str(first, "value"), "12.500000");
  scripted_results().push_back(-3);
  // The publish result is returned as it is. No marks were taken, so there are none to give back.
  EXPECT_EQ(full(), -3);
}

TEST_F(PropertyUploadTest, NullArgumentsAreRefusedWithoutPublishingOrConsuming) {
  struct Case {
    const char* device;
    const char* topic;
    su_mqtt_publish_fn publish;
    const char* logged;
  };
  // One argument is null in each case, so the logged reason can only come from that one.
  const Case cases[] = {
      {nullptr, kTopic, scripted_publish, "no device ID given"},
      {"GW", nullptr, scripted_publish, "no topic given"},
      {"GW", kTopic, nullptr, "no publish function given"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(change(c.device, c.topic, c.publish), -1);
    EXPECT_EQ(full(c.device, c.topic, c.publish), -1);
    const auto entries = run_log_entries("mq pub info");
    // Two entries are needed before the index size() - 2 is used, since it would wrap around on a
    // shorter list.
    ASSERT_GE(entries.size(), 2u);
    // The change upload runs first in each round, so its entry is the last but one and the full
    // upload's is the last.
    EXPECT_EQ(entries[entries.size() - 2].text,
              std::string("DEV_property_upload_ALL_Change: ") + c.logged + ", nothing published");
    EXPECT_EQ(entries.back().text,
              std::string("DEV_property_upload_ALL: ") + c.logged + ", nothing published");
  }
  EXPECT_TRUE(published().empty());
  // The arguments are checked before any mark is taken, so nothing is lost to a refused call.
  EXPECT_EQ(flags_of("GW", "t1") & FG_CHANGED, FG_CHANGED);
  EXPECT_EQ(new_marker_of("GW", "t1"), 1);
}

TEST_F(PropertyUploadTest, LogEntriesAndConsoleLinesOfTheChangeUpload) {
  SU_SIGNAL_VALUE_SET("SUB", "e1", SIG_TYPE_INT, 3, "5");
  // Everything printed up to GetCapturedStdout is collected, so only the upload is placed between
  // the two calls.
  testing::internal::CaptureStdout();
  ASSERT_EQ(change(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // GW is at index 0 with the four signals from SetUp, and SUB follows at index 1.
  EXPECT_NE(out.find("D_index=0\r\ndev_signal_depth=4\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("S_index=1\r\n"), std::string::npos);
  EXPECT_NE(out.find("String_out=" + published()[0].payload + "\r\n"), std::string::npos);
  std::vector<std::string> texts;
  for (const auto& e : run_log_entries("mq pub info")) texts.push_back(e.text);
  // The whole list is compared, so an extra, missing or reordered entry fails. The 2 goes with the
  // two registered devices, GW and SUB.
  EXPECT_EQ(texts, (std::vector<std::string>{"DEV_property_upload_ALL_Change issubdev=2",
                                             "DEV_property_upload_ALL_Change,subdev=SUB",
                                             "DEV_property_upload_ALL_Change"}));
}

}  // namespace

namespace {

// The change upload writes its text piece by piece; it must be byte for byte what json-c's
// default text form gives for the same tree, escapes included.
TEST_F(PropertyUploadTest, ChangeUploadTextIsJsonCsDefaultForm) {
  // Device ID, signal ID and value each hold characters that need escapes, among them a line break
  // and a control byte.
  SU_SIGNAL_VALUE_SET("SUB/1", "q\"1", SIG_TYPE_STRING, 3, "line\nbreak \\ /slash\x01");
  SU_SIGNAL_VALUE_SET("SUB/1", "q2", SIG_TYPE_FLOAT, 3, "-1.5");
  // SUB/1 has two signals to report and SUB2 has one, so separators are needed between entries and
  // between devices. SUB3 must leave no trace, not even a stray comma.
  SU_SIGNAL_VALUE_SET("SUB2", "r1", SIG_TYPE_INT, 3, "-12");
  SU_SIGNAL_VALUE_SET("SUB3", "u1", SIG_TYPE_INT, 3, "0");  // nothing to report
  for (const char* dev : {"GW", "nobody"}) {
    published().clear();
    ASSERT_EQ(change(dev), 0);
    // The reference is to the recorded message, so published() must not be cleared while text is
    // in use.
    const std::string& text = published().front().payload;
    JsonPtr tree = parsed(text);
    ASSERT_NE(tree, nullptr) << text;
    EXPECT_EQ(fsulink::messages::json_text(tree.get()), text);
  }
  // Nothing left to report in any list: the empty forms.
  published().clear();
  ASSERT_EQ(change("nobody"), 0);
  const std::string& empty = published().front().payload;
  // An empty list is written with a space between the brackets. The text also shows that
  // subDeviceList is left out when no sub-device has anything to report.
  EXPECT_NE(empty.find("\"properties\": [ ], \"isSubDevice\": 0 }"), std::string::npos) << empty;
  EXPECT_EQ(fsulink::messages::json_text(parsed(empty).get()), empty);
}

}  // namespace
