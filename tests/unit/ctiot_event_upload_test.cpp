// The event uploads: which devices get a message, which event signals each lists, the
// event times as numbers, and the event bits the changed-events upload consumes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsulink.h"
#include "support/recorded_messages.h"
#include "support/reply_probe.h"
#include "support/temp_root.h"
#include "support/uplink_probe.h"

using fsulink::messages::JsonPtr;
using fsulink::testing::flags_of;
using fsulink::testing::get;
using fsulink::testing::ids_of;
using fsulink::testing::keys_of;
using fsulink::testing::new_marker_of;
using fsulink::testing::num;
using fsulink::testing::parsed;
using fsulink::testing::published;
using fsulink::testing::scripted_publish;
using fsulink::testing::scripted_results;
using fsulink::testing::str;
using Keys = std::vector<std::string>;
using Ids = std::vector<std::string>;
namespace registry = fsulink::registry;

namespace {

constexpr char kTopic[] = "ctiot/upload///GW/event/upload";

// Holds the zero-filled session and the calls the tests share. The tests count messages from the
// start, so they rely on published() being empty when they begin.
class EventUploadTest : public fsulink::testing::TempRootTest {
 protected:
  // dev names the main device in most tests, but it may be another ID: the upload takes the number
  // of main device signals to scan from it.
  int all(const char* dev = "GW") {
    return DEV_EVENT_upload_ALL(dev, &session, &session.mqtt_socket, 1, kTopic, scripted_publish);
  }
  int changed(const char* dev = "GW") {
    return DEV_EVENT_upload_Change(dev, &session, &session.mqtt_socket, 1, kTopic,
                                   scripted_publish);
  }
  JsonPtr message(size_t i) {
    // EXPECT_LT only records the failure and goes on, so the check below is what prevents reading
    // past the list. ASSERT cannot be used in a function that returns a value; callers test the
    // result for null instead.
    EXPECT_LT(i, published().size());
    if (i >= published().size()) return nullptr;
    JsonPtr msg = parsed(published()[i].payload);
    EXPECT_NE(msg, nullptr) << published()[i].payload;
    return msg;
  }
  // A change upload reports every signal of the main device once, so that later event
  // changes of those signals are reported.
  void report_main_device_once() {
    // This takes the new marker off the main device's signals. While a signal still has that
    // marker, the changed-events upload clears its event bit without reporting it.
    ASSERT_EQ(DEV_property_upload_ALL_Change("GW", &session, &session.mqtt_socket, 1, "t",
                                             scripted_publish),
              0);
    // Dropping the change upload's own message lets the tests count event messages from zero.
    published().clear();
  }

  MQTT_OPTIONS session{};
};

// Gives the time the registry holds for a signal, in milliseconds. The lock is held while the
// record is read, and the device and signal must exist because the result of the lookup is used
// directly.
int64_t fg_time_ms(const char* dev, const char* sig) {
  registry::Lock lock;
  // The cast comes before the multiplication: a present-day time in seconds times 1000 does not
  // fit in 32 bits.
  return static_cast<int64_t>(
             registry::find_signal_locked(registry::find_device_locked(dev), sig)->fg_time) *
         1000;
}

TEST_F(EventUploadTest, AllEventsListsTheActiveMainDeviceEventWithItsTimeAndFlag) {
  // Three signals separate the conditions: e1 is an active event, e0 is an event at rest, and v1
  // has the value 1 but the wrong kind. Only e1 may be listed.
  SU_SIGNAL_VALUE_SET("GW", "e1", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  SU_SIGNAL_VALUE_SET("GW", "e0", SIG_TYPE_INT, SIG_KIND_EVENT, "0");
  SU_SIGNAL_VALUE_SET("GW", "v1", SIG_TYPE_INT, 3, "1");  // not an event kind
  EXPECT_EQ(all(), 0);
  ASSERT_EQ(published().size(), 1u);
  JsonPtr msg = message(0);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(keys_of(msg.get()), (Keys{"deviceId", "isSubDevice", "timestamp", "events"}));
  EXPECT_EQ(num(msg.get(), "isSubDevice"), 0);
  EXPECT_TRUE(json_object_is_type(get(msg.get(), "timestamp"), json_type_int));
  json_object* events = get(msg.get(), "events");
  ASSERT_EQ(ids_of(events), (Ids{"e1"}));
  json_object* e1 = json_object_array_get_idx(events, 0);
  EXPECT_EQ(keys_of(e1), (Keys{"id", "time", "flag"}));
  EXPECT_TRUE(json_object_is_type(get(e1, "time"), json_type_int));
  // The expected time is read from the registry after the upload, which works because this upload
  // does not alter it.
  EXPECT_EQ(num(e1, "time"), fg_time_ms("GW", "e1"));
  EXPECT_GT(num(e1, "time"), 0);
  EXPECT_EQ(num(e1, "flag"), 1);
  // It reads no flag and changes nothing.
  EXPECT_EQ(flags_of("GW", "e1") & FG_EVENT, FG_EVENT);
  EXPECT_EQ(new_marker_of("GW", "e1"), 1);
}

TEST_F(EventUploadTest, AllEventsNeedsAnActiveEventAndListsWhatIsNotAtRest) {
  // An integer event is active only at 1. The value 2 does not cause a message, yet e2 is listed
  // below once e1 causes one, because listing only asks that an integer is not 0.
  SU_SIGNAL_VALUE_SET("GW", "e2", SIG_TYPE_INT, SIG_KIND_EVENT, "2");
  EXPECT_EQ(all(), 0);
  EXPECT_TRUE(published().empty()) << "a value of 2 is no active event";

  SU_SIGNAL_VALUE_SET("GW", "e1", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  SU_SIGNAL_VALUE_SET("GW", "f0", SIG_TYPE_FLOAT, SIG_KIND_EVENT, "0.5");  // below 1.0
  SU_SIGNAL_VALUE_SET("GW", "f2", SIG_TYPE_FLOAT, SIG_KIND_EVENT, "2.5");
  SU_SIGNAL_VALUE_SET("GW", "tx", SIG_TYPE_STRING, SIG_KIND_EVENT, "open");
  EXPECT_EQ(all(), 0);
  JsonPtr msg = message(0);
  ASSERT_NE(msg, nullptr);
  json_object* events = get(msg.get(), "events");
  // Entries keep the order in which the signals were first set. f0 is left out because 0.5 is
  // below 1.0.
  ASSERT_EQ(ids_of(events), (Ids{"e2", "e1", "f2", "tx"}));
  // The flags belong to e2, e1 and f2: the integer 2 gives 0, the integer 1 gives 1, and the float
  // 2.5 gives 1.
  const int flags[] = {0, 1, 1};
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(num(json_object_array_get_idx(events, i), "flag"), flags[i]);
  json_object* text = json_object_array_get_idx(events, 3);
  // A text event has no flag member at all, and its value is not sent.
  EXPECT_EQ(keys_of(text), (Keys{"id", "time"}));
  // A float event's bit is never set by the intake: its time is the number 0.
  EXPECT_EQ(num(json_object_array_get_idx(events, 2), "time"), 0);
  const std::string& raw = published()[0].payload;
  EXPECT_NE(raw.find("\"id\": \"f2\", \"time\": 0, \"flag\": 1"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("\"time\": \""), std::string::npos) << "every time is a number: " << raw;
}

TEST_F(EventUploadTest, AllEventsSendsAFloatBelowOneAsAnEmptyList) {
  // The two conditions differ for floats: 0.5 is enough to give the device a message but too small
  // for an entry, so the list goes out empty.
  SU_SIGNAL_VALUE_SET("GW", "f0", SIG_TYPE_FLOAT, SIG_KIND_EVENT, "0.5");
  EXPECT_EQ(all(), 0);
  JsonPtr msg = message(0);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(json_object_array_length(get(msg.get(), "events")), 0u);
}

TEST_F(EventUploadTest, AllEventsGivesEachDeviceWithAnActiveEventItsMessage) {
  SU_SIGNAL_VALUE_SET("GW", "e1", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  // SUB1 has an event signal, but it is at rest, so the second message must be SUB2's.
  SU_SIGNAL_VALUE_SET("SUB1", "a1", SIG_TYPE_INT, SIG_KIND_EVENT, "0");
  SU_SIGNAL_VALUE_SET("SUB2", "b1", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  EXPECT_EQ(all(), 0);
  ASSERT_EQ(published().size(), 2u);
  JsonPtr main = message(0);
  JsonPtr sub = message(1);
  ASSERT_TRUE(main && sub);
  EXPECT_EQ(keys_of(sub.get()),
            (Keys{"deviceId", "isSubDevice", "subDeviceId", "timestamp", "events"}));
  EXPECT_EQ(str(sub.get(), "deviceId"), "GW");
  EXPECT_EQ(num(sub.get(), "isSubDevice"), 1);
  EXPECT_EQ(str(sub.get(), "subDeviceId"), "SUB2");
  EXPECT_EQ(ids_of(get(sub.get(), "events")), (Ids{"b1"}));
  // The messages of one call share one timestamp.
  EXPECT_EQ(num(main.get(), "timestamp"), num(sub.get(), "timestamp"));
}

TEST_F(EventUploadTest, MainDeviceScanCoversAsManySignalsAsTheNamedDeviceHolds) {
  // The order matters: the event at rest takes the first position and the active one the second,
  // so a scan of one signal finds nothing active.
  SU_SIGNAL_VALUE_SET("GW", "e1", SIG_TYPE_INT, SIG_KIND_EVENT, "0");
  SU_SIGNAL_VALUE_SET("GW", "e2", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  SU_SIGNAL_VALUE_SET("ONE", "x", SIG_TYPE_INT, 3, "0");
  SU_SIGNAL_VALUE_SET("MANY", "m1", SIG_TYPE_INT, 3, "0");
  for (const char* sig : {"m2", "m3", "m4"}) SU_SIGNAL_VALUE_SET("MANY", sig, SIG_TYPE_INT, 3, "0");
  struct Case {
    const char* named;
    size_t messages;
  };
  // ONE holds one signal: only e1 is scanned. MANY holds four: positions past the main
  // device's two are skipped. An unknown ID scans nothing.
  const Case cases[] = {{"ONE", 0}, {"MANY", 1}, {"GW", 1}, {"nobody", 0}};
  for (const Case& c : cases) {
    // The list is emptied for each case. The registry needs no reset, since this upload changes
    // nothing there.
    published().clear();
    EXPECT_EQ(all(c.named), 0);
    EXPECT_EQ(published().size(), c.messages) << c.named;
  }
}

TEST_F(EventUploadTest, ChangedEventsSilentlyClearsSignalsNoChangeUploadReportedYet) {
  SU_SIGNAL_VALUE_SET("GW", "e1", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  ASSERT_EQ(flags_of("GW", "e1") & FG_EVENT, FG_EVENT);
  EXPECT_EQ(changed(), 0);
  EXPECT_TRUE(published().empty());
  // The bit is consumed although nothing was sent, so this event will not be reported later
  // either.
  EXPECT_EQ(flags_of("GW", "e1") & FG_EVENT, 0u);
  EXPECT_EQ(new_marker_of("GW", "e1"), 1) << "the event upload leaves the marker alone";
}

TEST_F(EventUploadTest, ChangedEventsReportsAChangeAfterTheChangeUploadOnce) {
  // The starting value 0 registers the signals without raising an event, so only the later changes
  // can set event bits.
  SU_SIGNAL_VALUE_SET("GW", "e1", SIG_TYPE_INT, SIG_KIND_EVENT, "0");
  SU_SIGNAL_VALUE_SET("GW", "e2", SIG_TYPE_INT, SIG_KIND_EVENT, "0");
  SU_SIGNAL_VALUE_SET("SUB", "s1", SIG_TYPE_INT, SIG_KIND_EVENT, "0");  // never reported
  report_main_device_once();
  SU_SIGNAL_VALUE_SET("GW", "e1", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  SU_SIGNAL_VALUE_SET("SUB", "s1", SIG_TYPE_INT, SIG_KIND_EVENT, "4");  // marker still set

  EXPECT_EQ(changed(), 0);
  ASSERT_EQ(published().size(), 1u);
  JsonPtr msg = message(0);
  ASSERT_NE(msg, nullptr);
  json_object* events = get(msg.get(), "events");
  // e2 is missing because it has no event bit, and SUB because s1 still has its new marker.
  ASSERT_EQ(ids_of(events), (Ids{"e1"}));
  json_object* e1 = json_object_array_get_idx(events, 0);
  EXPECT_EQ(num(e1, "time"), fg_time_ms("GW", "e1"));
  EXPECT_EQ(num(e1, "flag"), 1);
  EXPECT_EQ(flags_of("GW", "e1") & FG_EVENT, 0u);
  // The bit of s1 is cleared without a message, as for any signal that still has its marker.
  EXPECT_EQ(flags_of("SUB", "s1") & FG_EVENT, 0u);

  EXPECT_EQ(changed(), 0);
  EXPECT_EQ(published().size(), 1u) << "a second call publishes nothing";
}

TEST_F(EventUploadTest, RefusedEventMessageGivesItsEventBitsBack) {
  SU_SIGNAL_VALUE_SET("GW", "e1", SIG_TYPE_INT, SIG_KIND_EVENT, "0");
  SU_SIGNAL_VALUE_SET("GW", "e2", SIG_TYPE_INT, SIG_KIND_EVENT, "0");
  report_main_device_once();
  SU_SIGNAL_VALUE_SET("GW", "e1", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  // The next publish takes this result; with none left, publishing returns 0.
  scripted_results().push_back(-3);
  EXPECT_EQ(changed(), 0) << "the result stays 0";
  EXPECT_EQ(flags_of("GW", "e1") & FG_EVENT, FG_EVENT);
  // e2 had no event bit before the call, and the restore must not give it one.
  EXPECT_EQ(flags_of("GW", "e2") & FG_EVENT, 0u);
  SU_SIGNAL_VALUE_SET("GW", "e2", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  EXPECT_EQ(changed(), 0);
  // The refused message is recorded too, so the accepted one has index 1.
  ASSERT_EQ(published().size(), 2u);
  JsonPtr msg = message(1);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(ids_of(get(msg.get(), "events")), (Ids{"e1", "e2"}));
  EXPECT_EQ(flags_of("GW", "e1") & FG_EVENT, 0u);
}

TEST_F(EventUploadTest, NullArgumentsPublishNothing) {
  SU_SIGNAL_VALUE_SET("GW", "e1", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  // A missing argument gives 0 here, whereas the property uploads return -1.
  EXPECT_EQ(DEV_EVENT_upload_ALL(nullptr, &session, nullptr, 1, kTopic, scripted_publish), 0);
  EXPECT_EQ(DEV_EVENT_upload_Change("GW", &session, nullptr, 1, nullptr, scripted_publish), 0);
  EXPECT_EQ(DEV_EVENT_upload_Change("GW", &session, nullptr, 1, kTopic, nullptr), 0);
  EXPECT_TRUE(published().empty());
  // The refusal comes before any bit is taken, so the event can still be reported.
  EXPECT_EQ(flags_of("GW", "e1") & FG_EVENT, FG_EVENT);
}

}  // namespace

namespace {

// Event messages are written piece by piece; each must be byte for byte json-c's default
// text form of the same tree, escapes included.
TEST_F(EventUploadTest, EventTextIsJsonCsDefaultForm) {
  // The IDs hold a quote, a slash and a backslash, so a missing escape in an ID shows up. The
  // three devices also cover several entries, an empty list and a single entry.
  SU_SIGNAL_VALUE_SET("GW", "e\"1", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  SU_SIGNAL_VALUE_SET("GW", "t/x", SIG_TYPE_STRING, SIG_KIND_EVENT, "a\tb");
  SU_SIGNAL_VALUE_SET("SUB\\1", "f1", SIG_TYPE_FLOAT, SIG_KIND_EVENT, "0.5");  // empty list
  SU_SIGNAL_VALUE_SET("SUB2", "g1", SIG_TYPE_FLOAT, SIG_KIND_EVENT, "3");
  EXPECT_EQ(all(), 0);
  ASSERT_EQ(published().size(), 3u);
  for (const auto& p : published()) {
    JsonPtr tree = parsed(p.payload);
    ASSERT_NE(tree, nullptr) << p.payload;
    // Parsing and writing the text again gives json-c's own form of the same tree, so any
    // difference in spacing or escaping fails here.
    EXPECT_EQ(fsulink::messages::json_text(tree.get()), p.payload);
  }
  EXPECT_NE(published()[1].payload.find("\"events\": [ ] }"), std::string::npos);
}

}  // namespace
