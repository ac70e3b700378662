// The AC-monitor report against a recording publish function: its keys, their order and
// types for a small site, the device kinds that stop it, and what reaches the publish
// function, the run log and standard output.
#include "ac_monitor/data_report.h"

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <pthread.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fsulink.h"
#include "messages/json_ptr.h"
#include "records/exported_records.h"
#include "records/text_field.h"
#include "registry/registry_store.h"
#include "support/recorded_messages.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"

using fsulink::messages::JsonPtr;
using fsulink::testing::keys_of;
using fsulink::testing::published;
using fsulink::testing::record_publish;
using fsulink::testing::run_log_entries;
using fsulink::testing::TempRootTest;

namespace {

constexpr char kTopic[] = "ac/report";
// Three different texts, so that a type put in the wrong place shows. The equipment type is
// expected on meters and sensors alike, while the points carry the meter or the sensor type.
constexpr char kEquipmentType[] = "e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0";
constexpr char kMeterType[] = "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1";
constexpr char kSensorType[] = "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2";

// Returns null unless the whole text is one JSON value, so bytes left over after the report fail
// the test as well.
JsonPtr parse(const std::string& text) {
  json_tokener* tok = json_tokener_new();
  json_object* obj = json_tokener_parse_ex(tok, text.c_str(), static_cast<int>(text.size()));
  const bool whole = json_tokener_get_error(tok) == json_tokener_success &&
                     json_tokener_get_parse_end(tok) == text.size();
  json_tokener_free(tok);
  JsonPtr out(obj);
  if (!whole) out.reset();
  return out;
}

// Null both for a missing member and for a JSON null. The result is borrowed from the parent, so
// the root has to stay alive while it is used.
json_object* get(json_object* obj, const char* key) {
  json_object* v = nullptr;
  json_object_object_get_ex(obj, key, &v);
  return v;
}

// Gives a marker text instead of a null pointer when the member is missing or of another type, so
// a comparison fails with a readable message instead of crashing.
std::string text_of(json_object* obj, const char* key) {
  json_object* v = get(obj, key);
  return json_object_is_type(v, json_type_string) ? json_object_get_string(v) : "<not a string>";
}

// Stores all three type UUIDs in one parameter record. Tests that do not call it see them as empty
// strings.
void set_types() {
  AC_MONITOR_PAR_T p{};
  fsulink::records::copy_field(p.DeviceType, kEquipmentType);
  fsulink::records::copy_field(p.MeterType, kMeterType);
  fsulink::records::copy_field(p.SensorType, kSensorType);
  fsulink::records::store_ac_monitor_params(p);
}

class DataReportTest : public TempRootTest {
 protected:
  DataReportTest() {
    session.qos = 1;
    // The session's own field serves as the connection state: report() passes its address as the
    // state argument, so changing it here or in a test changes what the publish function sees.
    session.mqtt_socket = MQ_STATE_CONNECTED;
  }

  // Runs one report with standard output captured. The capture ends before any check, so gtest's
  // own messages are not swallowed, and stdout_text holds the output of the latest call only.
  int report(su_mqtt_publish_fn publish = record_publish, const char* topic = kTopic) {
    ::testing::internal::CaptureStdout();
    int rc = AC_MONITOR_DATA_REPORT(&session, &session.mqtt_socket, 1, topic, publish);
    stdout_text = ::testing::internal::GetCapturedStdout();
    return rc;
  }
  // The one report published, parsed whole.
  JsonPtr the_report() {
    // EXPECT is used because this function returns a value, which ASSERT does not allow. Callers
    // therefore check the result for null themselves.
    EXPECT_EQ(published().size(), 1u);
    if (published().empty()) return nullptr;
    JsonPtr root = parse(published().back().payload);
    EXPECT_NE(root, nullptr) << published().back().payload;
    return root;
  }

  MQTT_OPTIONS session{};
  std::string stdout_text;
};

}  // namespace

TEST_F(DataReportTest, SmallSiteKeysOrderAndTypes) {
  set_types();
  SU_UPDATE_SIGNAL_INFO("1601", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "220.5");
  SU_UPDATE_SIGNAL_INFO("1601", "0416001001", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  // An ID without a known name: the point is still reported, with an empty "pointName".
  SU_UPDATE_SIGNAL_INFO("1601", "0416999001", SIG_TYPE_STRING, SIG_KIND_DEC6, "on line");
  SU_UPDATE_SIGNAL_INFO("9990001", "0418101005", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "31.25");
  ASSERT_EQ(report(), 0);

  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0].topic, kTopic);
  EXPECT_EQ(published()[0].session, &session);
  EXPECT_EQ(published()[0].state, &session.mqtt_socket);
  EXPECT_EQ(published()[0].qos, 1);
  JsonPtr root = the_report();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(keys_of(root.get()), std::vector<std::string>{"equipmentList"});
  json_object* list = get(root.get(), "equipmentList");
  ASSERT_TRUE(json_object_is_type(list, json_type_array));
  ASSERT_EQ(json_object_array_length(list), 2u);

  const std::vector<std::string> equipment_keys = {"equipmentUuid", "equipmentTypeUuid",
                                                   "equipmentName", "pointList"};
  const std::vector<std::string> point_keys = {"pointUuid", "pointName", "pointValue",
                                               "pointTypeUuid"};
  json_object* meter = json_object_array_get_idx(list, 0);
  EXPECT_EQ(keys_of(meter), equipment_keys);
  EXPECT_EQ(text_of(meter, "equipmentUuid"), "1601");
  EXPECT_EQ(text_of(meter, "equipmentTypeUuid"), kEquipmentType);
  EXPECT_EQ(text_of(meter, "equipmentName"), "交流电表");
  json_object* points = get(meter, "pointList");
  ASSERT_EQ(json_object_array_length(points), 3u);

  struct Point {
    const char* id;
    const char* name;
    json_type type;
  };
  // The JSON type follows the signal type, not the kind: float gives a double, integer an int and
  // string a string.
  const std::vector<Point> meter_points = {{"0416104001", "A相电压Ua", json_type_double},
                                           {"0416001001", "交流输入停电告警", json_type_int},
                                           {"0416999001", "", json_type_string}};
  for (size_t i = 0; i < meter_points.size(); ++i) {
    SCOPED_TRACE(meter_points[i].id);
    json_object* p = json_object_array_get_idx(points, i);
    EXPECT_EQ(keys_of(p), point_keys);
    EXPECT_EQ(text_of(p, "pointUuid"), meter_points[i].id);
    EXPECT_EQ(text_of(p, "pointName"), meter_points[i].name);
    EXPECT_TRUE(json_object_is_type(get(p, "pointValue"), meter_points[i].type));
    EXPECT_EQ(text_of(p, "pointTypeUuid"), kMeterType);
  }
  // 220.5 and 31.25 are exact in binary, so comparing for equality holds even after the way
  // through float, text and double.
  EXPECT_EQ(json_object_get_double(get(json_object_array_get_idx(points, 0), "pointValue")), 220.5);
  EXPECT_EQ(json_object_get_int(get(json_object_array_get_idx(points, 1), "pointValue")), 1);
  EXPECT_EQ(text_of(json_object_array_get_idx(points, 2), "pointValue"), "on line");

  // The ID starts with 999, so this is a sensor: same equipment type as the meter, but its own
  // name and its own point type.
  json_object* sensor = json_object_array_get_idx(list, 1);
  EXPECT_EQ(keys_of(sensor), equipment_keys);
  EXPECT_EQ(text_of(sensor, "equipmentUuid"), "9990001");
  EXPECT_EQ(text_of(sensor, "equipmentTypeUuid"), kEquipmentType);
  EXPECT_EQ(text_of(sensor, "equipmentName"), "温湿度");
  json_object* sensor_point = json_object_array_get_idx(get(sensor, "pointList"), 0);
  EXPECT_EQ(text_of(sensor_point, "pointName"), "零线温度");
  EXPECT_EQ(json_object_get_double(get(sensor_point, "pointValue")), 31.25);
  EXPECT_EQ(text_of(sensor_point, "pointTypeUuid"), kSensorType);
}

// The bytes of json-c's default text form, as the platform receives them.
TEST_F(DataReportTest, PublishedBytesPrintedAndLogged) {
  set_types();
  SU_UPDATE_SIGNAL_INFO("16", "0416118001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "50");
  ASSERT_EQ(report(), 0);
  const std::string expected =
      std::string("{ \"equipmentList\": [ { \"equipmentUuid\": \"16\", \"equipmentTypeUuid\": \"") +
      kEquipmentType +
      "\", \"equipmentName\": \"交流电表\", \"pointList\": [ { \"pointUuid\": \"0416118001\", "
      "\"pointName\": \"频率F\", \"pointValue\": 50.0, \"pointTypeUuid\": \"" +
      kMeterType + "\" } ] } ] }";
  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0].payload, expected);
  // The message is also printed, after the same "String_out=" prefix that the log of the
  // data-point upload uses.
  EXPECT_NE(stdout_text.find("String_out=" + expected + "\r\n"), std::string::npos) << stdout_text;

  std::vector<std::string> entries;
  for (const auto& e : run_log_entries()) {
    // Entries with the publish function's tag are left out, so the comparison covers only what the
    // report itself logs.
    if (e.tag != "su_mqtt_publish_topic") entries.push_back(e.tag + "|" + e.text);
  }
  // In order: the topic, the number of devices, one line per device with its signal count
  // ("DevID:16|1"), and last the entry for the publish.
  const std::vector<std::string> want = {
      "topic|topic:ac/report\r\n", "signal depth|signal depth:1\r\n", "signal depth|DevID:16|1\r\n",
      "mq pub info|AC_MONITOR_DATA_REPORT"};
  EXPECT_EQ(entries, want);
}

// A float goes out as the shortest number that reads back as the float the host fed,
// and stays a JSON number with a fraction or an exponent.
struct FloatCase {
  const char* fed;
  const char* sent;
};

class FloatPointValue : public DataReportTest, public ::testing::WithParamInterface<FloatCase> {};

TEST_P(FloatPointValue, IsTheShortestNumberOfTheFloat) {
  SU_UPDATE_SIGNAL_INFO("16", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, GetParam().fed);
  ASSERT_EQ(report(), 0);
  ASSERT_EQ(published().size(), 1u);
  const std::string& payload = published()[0].payload;
  // The comma closes the number. Without it, an expected 220.5 would also be found in a longer
  // text such as 220.50001. There always is one, as "pointTypeUuid" follows the value.
  EXPECT_NE(payload.find(std::string("\"pointValue\": ") + GetParam().sent + ","),
            std::string::npos)
      << payload;
  JsonPtr root = the_report();
  ASSERT_NE(root, nullptr);
  json_object* point = json_object_array_get_idx(
      get(json_object_array_get_idx(get(root.get(), "equipmentList"), 0), "pointList"), 0);
  json_object* value = get(point, "pointValue");
  EXPECT_TRUE(json_object_is_type(value, json_type_double));
  // The second half of the rule: the short text, read as a double and narrowed to float, must give
  // the very float that was fed.
  EXPECT_EQ(static_cast<float>(json_object_get_double(value)),
            std::strtof(GetParam().fed, nullptr));
}

// 16777217 is 2^24 + 1, which a float cannot hold, so the stored 16777216 is what goes out. Whole
// numbers get ".0", since a bare 50 would parse as an integer.
INSTANTIATE_TEST_SUITE_P(
    Values, FloatPointValue,
    ::testing::Values(FloatCase{"230.72", "230.72"}, FloatCase{"220.5", "220.5"},
                      FloatCase{"0.1", "0.1"}, FloatCase{"-3.3", "-3.3"}, FloatCase{"50", "50.0"},
                      FloatCase{"0", "0.0"}, FloatCase{"16777217", "16777216.0"},
                      FloatCase{"1e-7", "1e-07"}, FloatCase{"3.4028235e38", "3.4028235e+38"}));

// Having no devices is not a refusal: the message is published with the list present and empty,
// and the result is 0.
TEST_F(DataReportTest, EmptyRegistryIsPublishedAsAnEmptyList) {
  ASSERT_EQ(report(), 0);
  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0].payload, "{ \"equipmentList\": [ ] }");
}

TEST_F(DataReportTest, BeforeTheParametersTheTypeUuidsAreEmpty) {
  // No set_types() before this, so the type members must still be there, as empty strings.
  SU_UPDATE_SIGNAL_INFO("9990", "0418101002", SIG_TYPE_INT, SIG_KIND_DEC3, "30");
  ASSERT_EQ(report(), 0);
  JsonPtr root = the_report();
  ASSERT_NE(root, nullptr);
  json_object* sensor = json_object_array_get_idx(get(root.get(), "equipmentList"), 0);
  EXPECT_EQ(text_of(sensor, "equipmentTypeUuid"), "");
  EXPECT_EQ(text_of(json_object_array_get_idx(get(sensor, "pointList"), 0), "pointTypeUuid"), "");
}

TEST_F(DataReportTest, DeviceKindsByTheFirstCharactersOfTheId) {
  using fsulink::ac_monitor::device_kind;
  using fsulink::ac_monitor::DeviceKind;
  // The kind depends on a complete prefix, "16" or "999", and whatever follows does not matter.
  // "1" and "99" are too short, and "19" and "998" differ in their last character.
  const std::vector<std::pair<const char*, DeviceKind>> cases = {
      {"16", DeviceKind::meter},          {"16X", DeviceKind::meter},
      {"1600000001", DeviceKind::meter},  {"999", DeviceKind::sensor},
      {"9990", DeviceKind::sensor},       {"1", DeviceKind::not_reportable},
      {"19", DeviceKind::not_reportable}, {"61", DeviceKind::not_reportable},
      {"99", DeviceKind::not_reportable}, {"998", DeviceKind::not_reportable},
      {"", DeviceKind::not_reportable},   {"fsu-main", DeviceKind::not_reportable},
  };
  for (const auto& [id, kind] : cases) EXPECT_EQ(device_kind(id), kind) << id;
}

// One device of no reportable kind, wherever it stands, stops the report: nothing is
// published and nothing is logged after the walk's entries.
TEST_F(DataReportTest, ADeviceOfNoReportableKindStopsTheWholeReport) {
  SU_UPDATE_SIGNAL_INFO("1601", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "230");
  SU_UPDATE_SIGNAL_INFO("998", "0418101002", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "30");
  SU_UPDATE_SIGNAL_INFO("9990001", "0418101003", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "31");
  EXPECT_EQ(report(), -1);
  EXPECT_TRUE(published().empty());
  EXPECT_EQ(stdout_text.find("String_out="), std::string::npos);
  EXPECT_TRUE(run_log_entries("mq pub info").empty());
  // The depth entry counts all three devices, but the walk ends at 998 and has logged that device
  // by then. 9990001 therefore has no entry.
  auto depth = run_log_entries("signal depth");
  ASSERT_EQ(depth.size(), 3u);
  EXPECT_EQ(depth[0].text, "signal depth:3\r\n");
  EXPECT_EQ(depth[1].text, "DevID:1601|1\r\n");
  EXPECT_EQ(depth[2].text, "DevID:998|1\r\n");
}

TEST_F(DataReportTest, AMainDeviceOfNoReportableKindNeverGivesAReport) {
  SU_UPDATE_SIGNAL_INFO("fsu-main", "0199001001", SIG_TYPE_INT, SIG_KIND_DEC3, "1");
  SU_UPDATE_SIGNAL_INFO("1601", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "230");
  EXPECT_EQ(report(), -1);
  // Asked a second time, as a refusal must leave nothing behind that would let the next report
  // through. The meter beside the first device does not help either.
  EXPECT_EQ(report(), -1);
  EXPECT_TRUE(published().empty());
}

TEST_F(DataReportTest, AMeterWithoutSignalsHasAnEmptyPointList) {
  SU_UPDATE_SIGNAL_INFO("1601", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "230");
  // A device the registry stored without signals; it never frees what it holds.
  static DevListNode bare{};
  std::strcpy(bare.Devid, "1602");
  {
    fsulink::registry::RegistryStore& store = fsulink::registry::plugin_store();
    // The device goes in through the store itself and not through a feed call, so the store's
    // mutex has to be taken here. It is released at the end of the block, before the registry is
    // read again.
    std::lock_guard<std::mutex> lock(store.mutex());
    ASSERT_TRUE(store.add_device(&bare, nullptr).device);
  }
  ASSERT_EQ(Read_list_dev_Depth(), 2);
  ASSERT_EQ(report(), 0);
  JsonPtr root = the_report();
  ASSERT_NE(root, nullptr);
  json_object* second = json_object_array_get_idx(get(root.get(), "equipmentList"), 1);
  EXPECT_EQ(text_of(second, "equipmentUuid"), "1602");
  json_object* points = get(second, "pointList");
  // "pointList" must be present as an empty array. The type is asserted first because
  // json_object_array_length() needs an array.
  ASSERT_TRUE(json_object_is_type(points, json_type_array));
  EXPECT_EQ(json_object_array_length(points), 0u);
}

// A value of a type the report does not carry, or a float that is no number (which
// json-c would write as NaN, breaking the JSON), gives a point without "pointValue".
TEST_F(DataReportTest, PointsWithoutAValueTheReportCanCarry) {
  SU_UPDATE_SIGNAL_INFO("1601", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "230");
  SU_UPDATE_SIGNAL_INFO("1601", "0416105001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "231");
  SU_UPDATE_SIGNAL_INFO("1601", "0416106001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "232");
  DevListNode* dev = Search_Dev_list("1601");
  ASSERT_NE(dev, nullptr);
  // The nodes are changed after a normal feed. Type code 7 is unknown to the report and gives no
  // value, whereas the data-point upload treats the same code as a float.
  Search_Dev_Signal_list(dev->signal_list, "0416104001")->type = 7;
  Search_Dev_Signal_list(dev->signal_list, "0416105001")->value.v = std::nanf("");
  Search_Dev_Signal_list(dev->signal_list, "0416106001")->value.v = INFINITY;
  ASSERT_EQ(report(), 0);
  JsonPtr root = the_report();
  ASSERT_NE(root, nullptr);
  json_object* points =
      get(json_object_array_get_idx(get(root.get(), "equipmentList"), 0), "pointList");
  ASSERT_EQ(json_object_array_length(points), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // The member is left out altogether, not sent as null, and the point itself stays in the list.
    EXPECT_EQ(keys_of(json_object_array_get_idx(points, i)),
              (std::vector<std::string>{"pointUuid", "pointName", "pointTypeUuid"}));
  }
}

// No leftover unquoting pass: a point ID or text value that reads "timestamp" stays a
// JSON string.
TEST_F(DataReportTest, TextsThatReadTimestampStayQuoted) {
  SU_UPDATE_SIGNAL_INFO("1601", "timestamp", SIG_TYPE_STRING, SIG_KIND_DEC3, "timestamp");
  // This value contains quote characters of its own. They are escaped in the message and have to
  // come back as part of the text.
  SU_UPDATE_SIGNAL_INFO("1601", "0416104001", SIG_TYPE_STRING, SIG_KIND_DEC3, "\"timestamp\"");
  ASSERT_EQ(report(), 0);
  JsonPtr root = the_report();
  ASSERT_NE(root, nullptr);
  json_object* points =
      get(json_object_array_get_idx(get(root.get(), "equipmentList"), 0), "pointList");
  EXPECT_EQ(text_of(json_object_array_get_idx(points, 0), "pointUuid"), "timestamp");
  EXPECT_EQ(text_of(json_object_array_get_idx(points, 0), "pointValue"), "timestamp");
  EXPECT_EQ(text_of(json_object_array_get_idx(points, 1), "pointValue"), "\"timestamp\"");
}

TEST_F(DataReportTest, ANullTopicOrPublishFunctionIsRefused) {
  SU_UPDATE_SIGNAL_INFO("1601", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "230");
  // Both arguments are checked before anything else happens: each refusal logs its reason and
  // returns -1, and the usual "topic" entry is not written.
  EXPECT_EQ(report(record_publish, nullptr), -1);
  EXPECT_EQ(report(nullptr, kTopic), -1);
  EXPECT_TRUE(published().empty());
  auto refusals = run_log_entries("AC_MONITOR_DATA_REPORT");
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0].text, "no topic, nothing reported\r\n");
  EXPECT_EQ(refusals[1].text, "no publish function, nothing reported\r\n");
  EXPECT_TRUE(run_log_entries("topic").empty());
}

// Through the one publish function: a session that is not connected gets the message
// built, printed and logged, and the result -3.
TEST_F(DataReportTest, NotConnectedGivesMinusThree) {
  SU_UPDATE_SIGNAL_INFO("1601", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "230");
  // report() passes the address of this field as the state, so the real publish function used
  // below finds the session disconnected.
  session.mqtt_socket = MQ_STATE_DISCONNECTED;
  EXPECT_EQ(report(su_mqtt_publish_topic), -3);
  EXPECT_NE(stdout_text.find("String_out={ \"equipmentList\": [ { \"equipmentUuid\": \"1601\""),
            std::string::npos)
      << stdout_text;
  // The entry is there although nothing was sent, so it marks the attempt and not a success.
  EXPECT_EQ(run_log_entries("mq pub info").size(), 1u);
}

namespace {

int publish_checking_the_session_mutex(MQTT_OPTIONS* session, int* state, int qos,
                                       const char* topic, const char* payload, int length) {
  // EBUSY shows that the mutex is held at this moment. A normal mutex gives it even to the thread
  // that holds it, so the check works from inside the call.
  EXPECT_EQ(pthread_mutex_trylock(&session->mutex), EBUSY);
  // The added 7 makes the result recognisable, so the test can tell that the report returns this
  // function's result and not a plain 0.
  return record_publish(session, state, qos, topic, payload, length) + 7;
}

}  // namespace

// The publish runs under the session's mutex, serialised with the session's own
// publishes; its result is the report's.
TEST_F(DataReportTest, PublishesUnderTheSessionMutexAndReturnsItsResult) {
  // The fixture only zeroes the session, so the mutex is initialised here before it is used.
  pthread_mutex_init(&session.mutex, nullptr);
  SU_UPDATE_SIGNAL_INFO("1601", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "230");
  EXPECT_EQ(report(publish_checking_the_session_mutex), 7);
  EXPECT_EQ(published().size(), 1u);
  // Success shows that the report has released the mutex. The trylock has now taken it, so it must
  // be unlocked before it is destroyed.
  ASSERT_EQ(pthread_mutex_trylock(&session.mutex), 0);
  pthread_mutex_unlock(&session.mutex);
  pthread_mutex_destroy(&session.mutex);

  published().clear();
  // Without a session there is no mutex to take. The message still reaches the publish function,
  // which is handed the null session as it is.
  EXPECT_EQ(AC_MONITOR_DATA_REPORT(nullptr, nullptr, 0, kTopic, record_publish), 0);
  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0].session, nullptr);
}
