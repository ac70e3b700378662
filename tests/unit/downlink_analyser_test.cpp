// The downlink analyser: topic classes, set-point commands and property requests, each
// checked on what reached the publish function, the host's callback and the run log.
#include "messages/downlink/downlink_analyser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fsulink.h"
#include "messages/json_ptr.h"
#include "messages/message_id_store.h"
#include "records/exported_records.h"
#include "registry/registry.h"
#include "support/recorded_messages.h"
#include "support/reply_probe.h"
#include "support/temp_root.h"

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

// ---- the host's side -------------------------------------------------------

struct Call {
  std::string device, signal, value;
  bool operator==(const Call& o) const {
    return device == o.device && signal == o.signal && value == o.value;
  }
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << "(" << c.device << ", " << c.signal << ", " << c.value << ")";
}

struct Host {
  std::vector<Call> calls;
  std::vector<int> results;  // handed out in order; 0 once used up
};

Host& host() {
  static auto* h = new Host;
  return *h;
}

int host_callback(const char* device, const char* signal, const char* value) {
  Host& h = host();
  h.calls.push_back({device, signal, value});
  const size_t n = h.calls.size();
  return n <= h.results.size() ? h.results[n - 1] : 0;
}

// The host may feed the registry from inside its callback: this one does, and would
// hang if the analyser held the registry lock around the call.
int feeding_callback(const char* device, const char* signal, const char* value) {
  SU_SIGNAL_VALUE_SET("GW", "fed", SIG_TYPE_STRING, 3, value);
  return host_callback(device, signal, value);
}

// ---- helpers -----------------------------------------------------------------

std::string frame_text(const std::string& frame) { return frame.substr(3); }

constexpr char kReadTopicForLog[] = "ctiot/download/GW/property/read";

class DownlinkAnalyserTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    host() = Host{};
    std::strcpy(APP_PAR.FSUID, "FSU001");
    session.qos = 1;
    session.mqtt_socket = MQ_STATE_CONNECTED;
    SU_SIGNAL_VALUE_SET("GW", "t1", SIG_TYPE_FLOAT, 4, "12.5");
    SU_SIGNAL_VALUE_SET("GW", "n1", SIG_TYPE_INT, 3, "3");
    SU_SIGNAL_VALUE_SET("SUB", "a1", SIG_TYPE_INT, 3, "4");
    SU_UPDATE_Dev_Attribute("GW", "PGW", "gateway", "secret");
    SU_UPDATE_Dev_Attribute("SUB", "PSUB", "meter", "secret");
    fsulink::records::store_set_point_callback(host_callback);
  }

  // The payload lies in a buffer of exactly its length, without a terminator; the topic
  // is handed over whole, as the client library delivers it with its length.
  int analyse(const std::string& topic, const std::string& payload) {
    std::unique_ptr<char[]> buffer(new char[payload.size() + 1]);
    std::memcpy(buffer.get(), payload.data(), payload.size());
    return fsulink::messages::analyse_downlink(&session, std::string_view(topic), buffer.get(),
                                               static_cast<int>(payload.size()), record_publish);
  }
  int analyse_raw(const char* topic, const std::string& payload, int length) {
    std::unique_ptr<char[]> buffer(new char[payload.size() + 1]);
    std::memcpy(buffer.get(), payload.data(), payload.size());
    return fsulink::messages::analyse_downlink(&session, topic, buffer.get(), length,
                                               record_publish);
  }
  std::string run_log() const { return temp_root.read("/tmp/mqtt_run.log"); }
  bool early_upload_requested() const {
    return __atomic_load_n(&mqtt_options.pub_now_flag, __ATOMIC_SEQ_CST) == 1;
  }

  MQTT_OPTIONS session{};
};

// ---- topic classes -----------------------------------------------------------

struct ClassCase {
  const char* topic;
  const char* payload;
  int result;
  const char* log;
};

TEST_F(DownlinkAnalyserTest, TopicClassesDecideTheHandling) {
  const ClassCase cases[] = {
      {"$creq", "{}", -2, "err topic :$creq"},
      {"", "{}", -2, "err topic :"},
      {"ctiot/download/GW/property/other", "{}", -2, "err topic :ctiot/download/GW/property/"},
      {"x/function/invoke", "{}", 0, "topic :x/function/invoke"},
      {"x/ota/push", "{\"v\":1}", 0, "topic :x/ota/push"},
      {"x/ota/push", "not json", -3, "topic :x/ota/push,is not a json "},
      {"x/config/push", "[1,2]", 0, "topic :x/config/push"},
      {"x/file/upload", "{}", 0, "topic :x/file/upload"},
      {"x/ntp/response", "{}", 0, "topic :x/ntp/response"},
      {"x/ntp/response", "", -3, "topic :x/ntp/response,is not a json "},
      {"$creq/u1", "{\"msgid\":", -3, "topic :$creq/u1,is not a json "},
      {"x/property/read", "5", 0, "topic :x/property/read"},
  };
  for (const ClassCase& c : cases) {
    EXPECT_EQ(analyse(c.topic, c.payload), c.result) << c.topic << " " << c.payload;
    EXPECT_NE(run_log().find(c.log), std::string::npos) << c.log;
  }
  EXPECT_TRUE(published().empty());
  EXPECT_TRUE(host().calls.empty());
}

TEST_F(DownlinkAnalyserTest, NullTopicIsRefusedWithoutALogEntry) {
  EXPECT_EQ(fsulink::messages::analyse_downlink(&session, nullptr, "{}", 2, record_publish), -1);
  EXPECT_EQ(run_log(), "");
}

TEST_F(DownlinkAnalyserTest, EarlierClassesWinOverTheCommandPrefix) {
  const std::string read =
      R"({"deviceId":"GW","isSubDevice":0,"requestType":0,"messageId":"m1","properties":["t1"]})";
  EXPECT_EQ(analyse("$creq/abc/property/read", read), 0);
  const std::string write = R"({"deviceId":"GW","isSubDevice":0,"requestType":0,"messageId":"m1",)"
                            R"("properties":[{"id":"t1","value":"1"}]})";
  EXPECT_EQ(analyse("$creq/abc/property/write/ota/push", write), 0);
  ASSERT_EQ(published().size(), 2u);
  EXPECT_EQ(published()[0].topic, "ctiot/upload///GW/property/read/async/reply");
  EXPECT_EQ(published()[1].topic, "ctiot/upload///GW/property/write/async/reply");
}

TEST_F(DownlinkAnalyserTest, PayloadIsReadWithinItsLength) {
  const std::string cmd =
      R"({"msgid":"SET_POINT","json":{"fsuid":"FSU001","Devid":"D1","tsemaphore":[]}})";
  // Cut short, the same bytes are no JSON.
  EXPECT_EQ(analyse_raw("$creq/u1", cmd, static_cast<int>(cmd.size()) - 1), -3);
  EXPECT_EQ(analyse_raw("$creq/u1", cmd, 0), -3);
  EXPECT_EQ(analyse_raw("$creq/u1", cmd, -5), -3);
  EXPECT_EQ(fsulink::messages::analyse_downlink(&session, "$creq/u1", nullptr, 4, record_publish),
            -3);
  EXPECT_TRUE(published().empty());
  // A zero byte ends the text; what follows it is not read as JSON.
  EXPECT_EQ(analyse("$creq/u1", cmd + std::string("\0garbage", 8)), 0);
  EXPECT_EQ(published().size(), 1u);
}

TEST_F(DownlinkAnalyserTest, DeepNestingIsNotJson) {
  std::string deep(5000, '[');
  EXPECT_EQ(analyse("x/ota/push", deep + std::string(5000, ']')), -3);
  std::string shallow = std::string(10, '[') + std::string(10, ']');
  EXPECT_EQ(analyse("x/ota/push", shallow), 0);
}

// ---- set-point commands ------------------------------------------------------

std::string command(const std::string& body_members, const std::string& head = "") {
  return "{" + head + R"("msgid":"SET_POINT","json":{)" + body_members + "}}";
}

const std::string kServedBodyForDepth =
    R"("fsuid":"FSU001","Devid":"D1","tsemaphore":[{"id":"s1","setupval":"10"}])";

// The JSON library's own default depth (32) is what its plain parse takes as JSON.
TEST_F(DownlinkAnalyserTest, NestingUpToTheLibraryDefaultIsJson) {
  EXPECT_EQ(analyse("x/ota/push", std::string(32, '[') + std::string(32, ']')), 0);
  EXPECT_EQ(analyse("x/ota/push", std::string(33, '[') + std::string(33, ']')), -3);
  std::string nested = "1";
  for (int i = 0; i < 20; ++i) nested.insert(0, R"({"n":)").append("}");
  EXPECT_EQ(analyse("$creq/u1", command(kServedBodyForDepth, R"("extra":)" + nested + ",")), 0);
  EXPECT_EQ(host().calls.size(), 1u);
  EXPECT_EQ(published().size(), 1u);
}

const std::string kServedBody =
    R"("fsuid":"FSU001","Devid":"D1","tsemaphore":[{"id":"s1","setupval":"10"},)"
    R"({"id":"s2","setupval":"20"}])";

struct SetPointCase {
  const char* name;
  std::string payload;
  std::vector<int> host_results;
  bool callback;
  std::string ack;  // the acknowledgment's text; empty: none is sent
  std::vector<Call> calls;
  const char* log;
  bool early_upload;
};

TEST_F(DownlinkAnalyserTest, SetPointCommands) {
  const SetPointCase cases[] = {
      {"two items, second refused",
       command(kServedBody, R"("cmdid":"c7",)"),
       {0, 5},
       true,
       R"({ "cmdid": "c7", "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
       R"("resultlist": [ { "id": "s1", "result": 1 }, { "id": "s2", "result": 0 } ] } })",
       {{"D1", "s1", "10"}, {"D1", "s2", "20"}},
       "set_result=5",
       true},
      {"no cmdid",
       command(kServedBody),
       {},
       true,
       R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
       R"("resultlist": [ { "id": "s1", "result": 1 }, { "id": "s2", "result": 1 } ] } })",
       {{"D1", "s1", "10"}, {"D1", "s2", "20"}},
       "string_devid=D1",
       true},
      {"null cmdid counts as missing",
       command(kServedBody, R"("cmdid":null,)"),
       {},
       true,
       R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
       R"("resultlist": [ { "id": "s1", "result": 1 }, { "id": "s2", "result": 1 } ] } })",
       {{"D1", "s1", "10"}, {"D1", "s2", "20"}},
       "msgid=SET_POINT",
       true},
      {"members in any order",
       R"({"json":{"tsemaphore":[{"setupval":"1","id":"s1"}],"Devid":"D1","fsuid":"FSU001"},)"
       R"("cmdid":"c1","msgid":"SET_POINT"})",
       {},
       true,
       R"({ "cmdid": "c1", "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
       R"("resultlist": [ { "id": "s1", "result": 1 } ] } })",
       {{"D1", "s1", "1"}},
       "cmdid=c1",
       true},
      {"empty item list",
       command(R"("fsuid":"FSU001","Devid":"D1","tsemaphore":[])"),
       {},
       true,
       R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
       R"("resultlist": [ ] } })",
       {},
       "ONENET_CREQ_UUID=3f2a9c",
       true},
      {"set value not a string",
       command(R"("fsuid":"FSU001","Devid":"D1","tsemaphore":[{"id":"s1","setupval":10}])"),
       {},
       true,
       R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
       R"("resultlist": [ { "id": "s1", "result": 0 } ] } })",
       {},
       "string_setvalue no read",
       true},
      {"items that are no object or lack a string id get no entry",
       command(R"("fsuid":"FSU001","Devid":"D1","tsemaphore":["s0",{"setupval":"1"},)"
               R"({"id":7,"setupval":"1"},{"id":"s2","setupval":"2"}])"),
       {},
       true,
       R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
       R"("resultlist": [ { "id": "s2", "result": 1 } ] } })",
       {{"D1", "s2", "2"}},
       "id no read",
       true},
      {"device passed as given, not looked up",
       command(
           R"("fsuid":"FSU001","Devid":"NOT-IN-REGISTRY","tsemaphore":[{"id":"s","setupval":"v"}])"),
       {},
       true,
       R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "NOT-IN-REGISTRY", )"
       R"("resultlist": [ { "id": "s", "result": 1 } ] } })",
       {{"NOT-IN-REGISTRY", "s", "v"}},
       "string_setvalue=v",
       true},
      {"no callback registered",
       command(kServedBody),
       {},
       false,
       R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
       R"("resultlist": [ { "id": "s1", "result": 0 }, { "id": "s2", "result": 0 } ] } })",
       {},
       "string_setvalue=20",
       true},
      {"fsuid differing in case",
       command(R"("fsuid":"fsu001","Devid":"D1","tsemaphore":[])"),
       {},
       true,
       "",
       {},
       "fsuid error=FSU001/fsu001",
       false},
      {"fsuid with a zero byte inside",
       command(R"("fsuid":"FSU001\u0000x","Devid":"D1","tsemaphore":[])"),
       {},
       true,
       "",
       {},
       "fsuid error=FSU001/FSU001",
       false},
      {"fsuid missing",
       command(R"("Devid":"D1","tsemaphore":[])"),
       {},
       true,
       "",
       {},
       "no fsuid ifno",
       false},
      {"fsuid not a string",
       command(R"("fsuid":1,"Devid":"D1","tsemaphore":[])"),
       {},
       true,
       "",
       {},
       "no fsuid ifno",
       false},
      {"Devid missing",
       command(R"("fsuid":"FSU001","tsemaphore":[])"),
       {},
       true,
       "",
       {},
       "no Devid ifno",
       false},
      {"msgid missing",
       R"({"json":{"fsuid":"FSU001","Devid":"D1","tsemaphore":[]}})",
       {},
       true,
       "",
       {},
       "no msgid ifno",
       false},
      {"msgid not a string", R"({"msgid":5,"json":{}})", {}, true, "", {}, "no msgid ifno", false},
      {"other command",
       R"({"msgid":"GET_POINT","json":{"fsuid":"FSU001"}})",
       {},
       true,
       "",
       {},
       "msgid=GET_POINT",
       false},
      {"command name in lower case",
       R"({"msgid":"set_point","json":{}})",
       {},
       true,
       "",
       {},
       "msgid=set_point",
       false},
      {"body not an object",
       R"({"msgid":"SET_POINT","json":"x"})",
       {},
       true,
       "",
       {},
       "msgid=SET_POINT",
       false},
      {"items not an array",
       command(R"("fsuid":"FSU001","Devid":"D1","tsemaphore":{"id":"s1"})"),
       {},
       true,
       "",
       {},
       "string_devid=D1",
       false},
      {"items missing",
       command(R"("fsuid":"FSU001","Devid":"D1")"),
       {},
       true,
       "",
       {},
       "string_devid=D1",
       false},
      {"payload an array",
       R"([{"msgid":"SET_POINT"}])",
       {},
       true,
       "",
       {},
       "ONENET_CREQ_UUID=3f2a9c",
       false},
  };
  for (const SetPointCase& c : cases) {
    SCOPED_TRACE(c.name);
    published().clear();
    host() = Host{};
    host().results = c.host_results;
    mqtt_options.pub_now_flag = 0;
    fsulink::records::store_set_point_callback(c.callback ? host_callback : nullptr);

    EXPECT_EQ(analyse("$creq/3f2a9c", c.payload), 0);

    EXPECT_EQ(host().calls, c.calls);
    EXPECT_EQ(early_upload_requested(), c.early_upload);
    EXPECT_NE(run_log().find(c.log), std::string::npos) << c.log;
    if (c.ack.empty()) {
      EXPECT_TRUE(published().empty());
      continue;
    }
    ASSERT_EQ(published().size(), 1u);
    const auto& p = published()[0];
    EXPECT_EQ(p.topic, "$crsp/3f2a9c");
    EXPECT_EQ(p.session, &session);
    EXPECT_EQ(p.state, &session.mqtt_socket);
    EXPECT_EQ(p.qos, 1);
    ASSERT_GE(p.payload.size(), 3u);
    EXPECT_EQ(static_cast<unsigned char>(p.payload[0]), 3);
    const size_t length =
        (static_cast<unsigned char>(p.payload[1]) << 8) | static_cast<unsigned char>(p.payload[2]);
    EXPECT_EQ(length + 3, p.payload.size());
    EXPECT_EQ(frame_text(p.payload), c.ack);
    EXPECT_NE(run_log().find("String_out=" + c.ack), std::string::npos);
  }
}

struct UuidCase {
  std::string uuid;
  bool served;
};

TEST_F(DownlinkAnalyserTest, CommandUuidMustFitItsAcknowledgmentTopic) {
  const UuidCase cases[] = {
      {"3f2a9c", true},
      {"", true},
      {std::string(93, 'a'), true},
      {"\xc3\xbc-uuid", true},
      {std::string(94, 'a'), false},
      {std::string(5000, 'a'), false},
      {"a+b", false},
      {"a#b", false},
      {"\xff\xfe", false},
      {"\xc0\xaf", false},                // overlong form
      {std::string("ab\0cd", 5), false},  // a zero byte inside the topic's length
  };
  for (const UuidCase& c : cases) {
    SCOPED_TRACE(c.uuid.substr(0, 20));
    published().clear();
    host() = Host{};
    mqtt_options.pub_now_flag = 0;
    EXPECT_EQ(analyse("$creq/" + c.uuid, command(kServedBody)), 0);
    if (c.served) {
      ASSERT_EQ(published().size(), 1u);
      EXPECT_EQ(published()[0].topic, "$crsp/" + c.uuid);
      EXPECT_EQ(host().calls.size(), 2u);
      EXPECT_TRUE(early_upload_requested());
    } else {
      EXPECT_TRUE(published().empty());
      EXPECT_TRUE(host().calls.empty());
      EXPECT_FALSE(early_upload_requested());
    }
  }
  EXPECT_NE(run_log().find("command uuid refused: 94 characters, at most 93"), std::string::npos);
  EXPECT_NE(run_log().find("command uuid refused: not fit for a topic"), std::string::npos);
}

// Items of "sig-NNNN": each adds 35 bytes to the acknowledgment, whose frame holds 65,535
// bytes of text: 1,869 items fit, 1,870 do not.
std::string numbered_items(int count) {
  std::string items;
  for (int i = 0; i < count; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "sig-%04d", i);
    if (i > 0) items += ",";
    items += R"({"id":")" + std::string(id) + R"(","setupval":"1"})";
  }
  return items;
}

struct FrameCase {
  int items;
  bool served;
};

TEST_F(DownlinkAnalyserTest, CommandWhoseAcknowledgmentCannotBeFramedIsRefusedBeforeAnyItem) {
  const FrameCase cases[] = {{1500, true}, {1869, true}, {1870, false}, {5000, false}};
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.items);
    published().clear();
    host() = Host{};
    mqtt_options.pub_now_flag = 0;
    EXPECT_EQ(analyse("$creq/big", command(R"("fsuid":"FSU001","Devid":"D1","tsemaphore":[)" +
                                           numbered_items(c.items) + "]")),
              0);
    if (c.served) {
      EXPECT_EQ(host().calls.size(), static_cast<size_t>(c.items));
      ASSERT_EQ(published().size(), 1u);
      EXPECT_LE(published()[0].payload.size(), 65535u + 3u);
      EXPECT_TRUE(early_upload_requested());
    } else {
      EXPECT_TRUE(host().calls.empty()) << "no item may run when its result cannot be sent";
      EXPECT_TRUE(published().empty());
      EXPECT_FALSE(early_upload_requested());
    }
  }
  EXPECT_NE(run_log().find("too long for its frame, command refused, no item set"),
            std::string::npos);
}

// The host receives IDs as terminated texts: an ID that the registry's field cannot hold
// whole would reach it cut while the acknowledgment reported the whole one as done.
struct ItemIdCase {
  const char* name;
  std::string devid;
  std::string id;
  bool called;
};

TEST_F(DownlinkAnalyserTest, ItemIdsThatNoRecordCanHoldAreNotSet) {
  const ItemIdCase cases[] = {
      {"ordinary", "D1", "s1", true},
      {"device ID of 49 characters", std::string(49, 'd'), "s1", true},
      {"signal ID of 14 characters", "D1", std::string(14, 's'), true},
      {"device ID of 50 characters", std::string(50, 'd'), "s1", false},
      {"signal ID of 15 characters", "D1", std::string(15, 's'), false},
      {"zero byte in the device ID", "D1\\u0000x", "s1", false},
      {"zero byte in the signal ID", "D1", "s1\\u0000x", false},
  };
  for (const ItemIdCase& c : cases) {
    SCOPED_TRACE(c.name);
    published().clear();
    host() = Host{};
    EXPECT_EQ(
        analyse("$creq/u1", command(R"("fsuid":"FSU001","Devid":")" + c.devid +
                                    R"(","tsemaphore":[{"id":")" + c.id + R"(","setupval":"7"}])")),
        0);
    EXPECT_EQ(host().calls.size(), c.called ? 1u : 0u);
    ASSERT_EQ(published().size(), 1u);
    JsonPtr ack = parse(frame_text(published()[0].payload));
    json_object* list =
        json_object_object_get(json_object_object_get(ack.get(), "json"), "resultlist");
    ASSERT_EQ(json_object_array_length(list), 1u);
    json_object* entry = json_object_array_get_idx(list, 0);
    EXPECT_EQ(num(entry, "result"), c.called ? 1 : 0);
    // The acknowledgment names the item as the command did, zero byte included.
    json_object* id = json_object_object_get(entry, "id");
    EXPECT_EQ(static_cast<size_t>(json_object_get_string_len(id)),
              c.id.find("\\u0000") != std::string::npos ? 4u : c.id.size());
  }
}

struct CmdidCase {
  std::string cmdid;
  bool served;
};

TEST_F(DownlinkAnalyserTest, CommandIdMustBeUtf8) {
  const CmdidCase cases[] = {
      {"c-17", true},      {"\xc3\xbc-1", true}, {"a+b#c", true},
      {"\xff\xfe", false}, {"\xc0\xaf", false},
  };
  for (const CmdidCase& c : cases) {
    SCOPED_TRACE(c.cmdid);
    published().clear();
    host() = Host{};
    mqtt_options.pub_now_flag = 0;
    EXPECT_EQ(analyse("$creq/u1", command(kServedBody, R"("cmdid":")" + c.cmdid + R"(",)")), 0);
    EXPECT_EQ(published().size(), c.served ? 1u : 0u);
    EXPECT_EQ(host().calls.size(), c.served ? 2u : 0u);
    EXPECT_EQ(early_upload_requested(), c.served);
  }
  EXPECT_NE(run_log().find("cmdid refused: not valid UTF-8"), std::string::npos);
}

// Text from the cloud cannot begin a log line of its own or reach a terminal as a control
// sequence; printable text, UTF-8 included, is logged as it came.
TEST_F(DownlinkAnalyserTest, CloudTextIsLoggedWithControlCharactersEscaped) {
  const std::string forged = "\r\n[20261224 000000 forged] x";
  analyse("$creq/u1\n[forged topic]",
          command(R"("fsuid":"FSU001","Devid":"D\r\n[forged]","tsemaphore":[{"id":"s\u001b[2J",)"
                  R"("setupval":"\u00fc\r\nx"}])"));
  analyse("x/ota/push\r\n[forged]", "{}");
  analyse(kReadTopicForLog,
          R"({"deviceId":"GW","isSubDevice":0,"requestType":0,"messageId":"m\nforged",)"
          R"("properties":["zz\r\nforged"]})");
  const std::string log = run_log();
  EXPECT_EQ(log.find('\r'), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(log.find("\nforged"), std::string::npos);
  EXPECT_EQ(log.find("\n[forged"), std::string::npos);
  EXPECT_NE(log.find("string_devid=D\\r\\n[forged]"), std::string::npos);
  EXPECT_NE(log.find("id=s\\x1b[2J"), std::string::npos);
  EXPECT_NE(log.find("string_setvalue=\xc3\xbc\\r\\nx"), std::string::npos);
  EXPECT_NE(log.find("topic :x/ota/push\\r\\n[forged]"), std::string::npos);
  EXPECT_NE(log.find("ONENET_CREQ_UUID=u1\\n[forged topic]"), std::string::npos);
  EXPECT_NE(log.find("v_messageId:m\\nforged"), std::string::npos);
  EXPECT_NE(log.find("not find this id:GW/zz\\r\\nforged"), std::string::npos);
}

TEST_F(DownlinkAnalyserTest, CallbackMayFeedTheRegistry) {
  fsulink::records::store_set_point_callback(feeding_callback);
  EXPECT_EQ(analyse("$creq/u", command(kServedBody)), 0);
  const std::string write = R"({"deviceId":"GW","isSubDevice":0,"requestType":0,"messageId":"m1",)"
                            R"("properties":[{"id":"t1","value":"1"}]})";
  EXPECT_EQ(analyse("x/property/write", write), 0);
  EXPECT_EQ(host().calls.size(), 3u);
  EXPECT_EQ(published().size(), 2u);
}

// ---- property requests -------------------------------------------------------

constexpr char kReadTopic[] = "ctiot/download/GW/property/read";
constexpr char kWriteTopic[] = "ctiot/download/GW/property/write";
constexpr char kReplyHead[] = "ctiot/upload///GW/property/";

std::string request(const std::string& members) { return "{" + members + "}"; }

const std::string kMain = R"("deviceId":"GW","isSubDevice":0,)";

struct RequestCase {
  const char* name;
  bool write;
  std::string payload;
  std::string reply_topic;  // after kReplyHead; empty: no reply at all
  int err;
  std::string sub_device_id;  // expected "subDeviceId"; empty: "isSubDevice" 0
  std::string message_id;
  std::vector<std::string> read_ids;  // "properties" of a served read
  std::vector<Call> calls;
  std::string log;
};

Keys reply_keys(bool write, int err, bool sub) {
  Keys keys{"deviceId", "isSubDevice"};
  if (sub) keys.emplace_back("subDeviceId");
  for (const char* k : {"messageId", "timestamp", "success"}) keys.emplace_back(k);
  if (err != 0) keys.emplace_back("errCode");
  if (!write) keys.emplace_back("properties");
  return keys;
}

class PropertyRequestTest : public DownlinkAnalyserTest {
 protected:
  void check(const RequestCase& c) {
    SCOPED_TRACE(c.name);
    published().clear();
    host() = Host{};
    EXPECT_EQ(analyse(c.write ? kWriteTopic : kReadTopic, c.payload), 0);
    EXPECT_EQ(host().calls, c.calls);
    EXPECT_NE(run_log().find(c.log), std::string::npos) << c.log;
    EXPECT_EQ(fsulink::messages::message_id(), "");
    EXPECT_FALSE(early_upload_requested());
    if (c.reply_topic.empty()) {
      EXPECT_TRUE(published().empty());
      return;
    }
    ASSERT_EQ(published().size(), 1u);
    const auto& p = published()[0];
    EXPECT_EQ(p.topic, kReplyHead + c.reply_topic);
    EXPECT_EQ(p.state, &session.mqtt_socket);
    JsonPtr reply = parse(p.payload);
    ASSERT_NE(reply, nullptr) << p.payload;
    EXPECT_EQ(keys_of(reply.get()), reply_keys(c.write, c.err, !c.sub_device_id.empty()));
    EXPECT_EQ(str(reply.get(), "deviceId"), "GW");
    EXPECT_EQ(num(reply.get(), "isSubDevice"), c.sub_device_id.empty() ? 0 : 1);
    if (!c.sub_device_id.empty()) {
      EXPECT_EQ(str(reply.get(), "subDeviceId"), c.sub_device_id);
    }
    EXPECT_EQ(str(reply.get(), "messageId"), c.message_id);
    EXPECT_EQ(num(reply.get(), "success"), c.err == 0 ? 1 : 0);
    if (c.err != 0) {
      EXPECT_EQ(num(reply.get(), "errCode"), c.err);
    }
    if (!c.write) {
      json_object* props = json_object_object_get(reply.get(), "properties");
      std::vector<std::string> ids;
      for (size_t i = 0; i < json_object_array_length(props); ++i) {
        ids.push_back(str(json_object_array_get_idx(props, i), "id"));
      }
      EXPECT_EQ(ids, c.read_ids);
    }
  }
};

TEST_F(PropertyRequestTest, ReadRequests) {
  const std::string id99(99, 'm');
  const RequestCase cases[] = {
      {"synchronous read of two signals",
       false,
       request(kMain + R"("requestType":1,"messageId":"m1","properties":["t1","n1"])"),
       "read/sync/m1",
       0,
       "",
       "m1",
       {"t1", "n1"},
       {},
       "v_properties:[ \"t1\", \"n1\" ];len=2"},
      {"asynchronous read",
       false,
       request(kMain + R"("requestType":0,"messageId":"m1","properties":["n1"])"),
       "read/async/reply",
       0,
       "",
       "m1",
       {"n1"},
       {},
       "ready replyErrorCode=0"},
      {"some signals unknown",
       false,
       request(kMain + R"("requestType":0,"messageId":"m1","properties":["zz",5,{},"t1"])"),
       "read/async/reply",
       0,
       "",
       "m1",
       {"t1"},
       {},
       "not find this id:GW/zz"},
      {"no signal found",
       false,
       request(kMain + R"("requestType":0,"messageId":"m1","properties":["zz"])"),
       "read/async/reply",
       5103,
       "",
       "m1",
       {},
       {},
       "ready replyErrorCode=5103"},
      {"empty list",
       false,
       request(kMain + R"("requestType":0,"messageId":"m1","properties":[])"),
       "read/async/reply",
       5103,
       "",
       "m1",
       {},
       {},
       "v_properties:[ ];len=0"},
      {"isSubDevice missing",
       false,
       request(R"("deviceId":"GW","requestType":1,"messageId":"m1","properties":["t1"])"),
       "read/sync/m1",
       5001,
       "",
       "m1",
       {},
       {},
       "缺少有效的参数 isSubDevice"},
      {"isSubDevice a string",
       false,
       request(
           R"("deviceId":"GW","isSubDevice":"0","requestType":1,"messageId":"m1","properties":["t1"])"),
       "read/sync/m1",
       5001,
       "",
       "m1",
       {},
       {},
       "主设备获取失败,检查JSON"},
      {"requestType missing: answered asynchronously",
       false,
       request(kMain + R"("messageId":"m1","properties":["t1"])"),
       "read/async/reply",
       5001,
       "",
       "m1",
       {},
       {},
       "缺少有效的参数 requestType"},
      {"requestType 1.0 is no integer",
       false,
       request(kMain + R"("requestType":1.0,"messageId":"m1","properties":["t1"])"),
       "read/async/reply",
       5001,
       "",
       "m1",
       {},
       {},
       "缺少有效的参数 requestType"},
      {"messageId missing",
       false,
       request(kMain + R"("requestType":1,"properties":["t1"])"),
       "read/sync/",
       5001,
       "",
       "",
       {},
       {},
       "缺少有效的参数 messageId"},
      {"messageId of 99 characters",
       false,
       request(kMain + R"("requestType":1,"messageId":")" + id99 + R"(","properties":["t1"])"),
       "read/sync/" + id99,
       0,
       "",
       id99,
       {"t1"},
       {},
       "v_messageId:" + id99},
      {"messageId of 100 characters",
       false,
       request(kMain + R"("requestType":1,"messageId":")" + id99 + R"(m","properties":["t1"])"),
       "read/sync/",
       5001,
       "",
       "",
       {},
       {},
       "messageId refused: 100 characters, at most 99"},
      {"messageId with a wildcard",
       false,
       request(kMain + R"("requestType":1,"messageId":"a+b","properties":["t1"])"),
       "read/sync/",
       5001,
       "",
       "",
       {},
       {},
       "messageId refused: not fit for a topic"},
      {"messageId with a zero byte",
       false,
       request(kMain + R"("requestType":1,"messageId":"a\u0000b","properties":["t1"])"),
       "read/sync/",
       5001,
       "",
       "",
       {},
       {},
       "messageId refused: not fit for a topic"},
      {"messageId not UTF-8",
       false,
       request(kMain + "\"requestType\":1,\"messageId\":\"a\xff\",\"properties\":[\"t1\"]"),
       "read/sync/",
       5001,
       "",
       "",
       {},
       {},
       "messageId refused: not fit for a topic"},
      {"sub-device without subDeviceId",
       false,
       request(
           R"("deviceId":"GW","isSubDevice":1,"requestType":1,"messageId":"m1","properties":["a1"])"),
       "read/sync/m1",
       5102,
       "",
       "m1",
       {},
       {},
       "子设备不存在"},
      {"sub-device with an over-long subDeviceId",
       false,
       request(R"("deviceId":"GW","isSubDevice":1,"subDeviceId":")" + id99 +
               R"(s","requestType":1,"messageId":"m1","properties":["a1"])"),
       "read/sync/m1",
       5102,
       "",
       "m1",
       {},
       {},
       "subDeviceId refused: 100 characters"},
      {"sub-device read",
       false,
       request(R"("deviceId":"GW","isSubDevice":1,"subDeviceId":"SUB","requestType":0,)"
               R"("messageId":"m1","properties":["a1"])"),
       "read/async/reply",
       0,
       "SUB",
       "m1",
       {"a1"},
       {},
       "v_subDeviceId:SUB"},
      {"unknown sub-device",
       false,
       request(R"("deviceId":"GW","isSubDevice":1,"subDeviceId":"NOPE","requestType":0,)"
               R"("messageId":"m1","properties":["a1"])"),
       "read/async/reply",
       5102,
       "NOPE",
       "m1",
       {},
       {},
       "not find this sid:NOPE/a1"},
      {"sub-device that is the main device",
       false,
       request(R"("deviceId":"GW","isSubDevice":1,"subDeviceId":"GW","requestType":0,)"
               R"("messageId":"m1","properties":["t1"])"),
       "read/async/reply",
       0,
       "",
       "m1",
       {"t1"},
       {},
       "v_subDeviceId:GW"},
      {"isSubDevice 2 reads the main device",
       false,
       request(R"("deviceId":"GW","isSubDevice":2,"subDeviceId":"SUB","requestType":0,)"
               R"("messageId":"m1","properties":["t1"])"),
       "read/async/reply",
       0,
       "",
       "m1",
       {"t1"},
       {},
       "isSubDevice:2"},
      {"properties missing",
       false,
       request(kMain + R"("requestType":0,"messageId":"m1")"),
       "read/async/reply",
       5001,
       "",
       "m1",
       {},
       {},
       "主设备获取失败,检查JSON"},
      {"properties not an array",
       false,
       request(kMain + R"("requestType":0,"messageId":"m1","properties":"t1")"),
       "read/async/reply",
       5001,
       "",
       "m1",
       {},
       {},
       "主设备获取失败,检查JSON"},
      {"deviceId missing",
       false,
       request(R"("isSubDevice":0,"requestType":0,"messageId":"m1","properties":["t1"])"),
       "",
       0,
       "",
       "",
       {},
       {},
       "topic :ctiot/download/GW/property/read"},
      {"deviceId unknown",
       false,
       request(R"("deviceId":"GX","isSubDevice":0,"requestType":0,"messageId":"m1",)"
               R"("properties":["t1"])"),
       "",
       0,
       "",
       "",
       {},
       {},
       "topic :ctiot/download/GW/property/read"},
      {"deviceId not a string",
       false,
       request(R"("deviceId":7,"isSubDevice":0,"requestType":0,"properties":["t1"])"),
       "",
       0,
       "",
       "",
       {},
       {},
       "topic :ctiot/download/GW/property/read"},
      {"payload not an object",
       false,
       R"(["GW"])",
       "",
       0,
       "",
       "",
       {},
       {},
       "topic :ctiot/download/GW/property/read"},
  };
  for (const RequestCase& c : cases) check(c);
}

TEST_F(PropertyRequestTest, ReadMarksTheBitOfItsRequestType) {
  analyse(kReadTopic, request(kMain + R"("requestType":0,"messageId":"m1","properties":["t1"])"));
  analyse(kReadTopic, request(kMain + R"("requestType":0,"messageId":"m1","properties":["t1"])"));
  // The replies cleared what they reported; a reply to another read type is untouched.
  EXPECT_EQ(flags_of("GW", "t1") & (FG_READ_ASYNC | FG_READ_SYNC), 0u);
  GET_property_flag_to_dev_list(0, "GW", "n1");
  analyse(kReadTopic, request(kMain + R"("requestType":7,"messageId":"m2","properties":["n1"])"));
  EXPECT_EQ(flags_of("GW", "n1") & (FG_READ_ASYNC | FG_READ_SYNC), FG_READ_ASYNC);
  ASSERT_EQ(published().size(), 3u);
  EXPECT_EQ(published()[2].topic, std::string(kReplyHead) + "read/sync/m2");
}

TEST_F(PropertyRequestTest, WriteRequests) {
  const RequestCase cases[] = {
      {"asynchronous write",
       true,
       request(kMain +
               R"("requestType":0,"messageId":"m2","properties":[{"id":"t1","value":"21.5"}])"),
       "write/async/reply",
       0,
       "",
       "m2",
       {},
       {{"PGW", "t1", "21.5"}},
       "properties_id:{ \"id\": \"t1\", \"value\": \"21.5\" }"},
      {"synchronous write",
       true,
       request(kMain +
               R"("requestType":1,"messageId":"m2","properties":[{"id":"t1","value":"1"}])"),
       "write/sync/m2",
       0,
       "",
       "m2",
       {},
       {{"PGW", "t1", "1"}},
       "ready replyErrorCode=0"},
      {"values of any type as their JSON text",
       true,
       request(kMain + R"("requestType":0,"messageId":"m2","properties":[{"id":"t1","value":5},)"
                       R"({"id":7,"value":{"a":[1,2]}},{"id":"x","value":true}])"),
       "write/async/reply",
       0,
       "",
       "m2",
       {},
       {{"PGW", "t1", "5"}, {"PGW", "7", "{ \"a\": [ 1, 2 ] }"}, {"PGW", "x", "true"}},
       "v_properties:"},
      {"elements without id or value, or no object, are skipped",
       true,
       request(kMain + R"("requestType":0,"messageId":"m2","properties":[{"id":null,"value":"1"},)"
                       R"({"id":"t1"},{"value":"1"},"t1",[1]])"),
       "write/async/reply",
       5104,
       "",
       "m2",
       {},
       {},
       "ready replyErrorCode=5104"},
      {"sub-device write",
       true,
       request(R"("deviceId":"GW","isSubDevice":1,"subDeviceId":"SUB","requestType":1,)"
               R"("messageId":"m2","properties":[{"id":"a1","value":"3"}])"),
       "write/sync/m2",
       0,
       "SUB",
       "m2",
       {},
       {{"PSUB", "a1", "3"}},
       "v_subDeviceId:SUB"},
      {"unknown sub-device",
       true,
       request(R"("deviceId":"GW","isSubDevice":1,"subDeviceId":"NOPE","requestType":1,)"
               R"("messageId":"m2","properties":[{"id":"a1","value":"3"}])"),
       "write/sync/m2",
       5102,
       "NOPE",
       "m2",
       {},
       {},
       "子设备不存在"},
      {"isSubDevice 2 addresses no device",
       true,
       request(R"("deviceId":"GW","isSubDevice":2,"subDeviceId":"SUB","requestType":0,)"
               R"("messageId":"m2","properties":[{"id":"t1","value":"3"}])"),
       "write/async/reply",
       5104,
       "",
       "m2",
       {},
       {},
       "ready replyErrorCode=5104"},
      {"properties missing",
       true,
       request(kMain + R"("requestType":1,"messageId":"m2")"),
       "write/sync/m2",
       5001,
       "",
       "m2",
       {},
       {},
       "主设备获取失败,检查JSON"},
      {"messageId missing",
       true,
       request(kMain + R"("requestType":1,"properties":[{"id":"t1","value":"1"}])"),
       "write/sync/",
       5001,
       "",
       "",
       {},
       {},
       "缺少有效的参数 messageId"},
      {"deviceId unknown",
       true,
       request(R"("deviceId":"NOPE","isSubDevice":0,"requestType":1,"messageId":"m2",)"
               R"("properties":[{"id":"t1","value":"1"}])"),
       "",
       0,
       "",
       "",
       {},
       {},
       "topic :ctiot/download/GW/property/write"},
  };
  for (const RequestCase& c : cases) check(c);
}

// A sub-device ID, and the message ID of an asynchronous request, go into no topic: only
// their length is checked. IDs that no registry record can hold whole name no record.
TEST_F(PropertyRequestTest, IdsThatGoIntoNoTopicAreCheckedForLengthOnly) {
  const std::string gbk = "\xb5\xe7\xd4\xb4";  // a GBK-coded name
  const std::string long_sub(50, 'L');         // kept as its first 49 by the intake
  SU_SIGNAL_VALUE_SET("UPS#1", "u1", SIG_TYPE_INT, 3, "1");
  SU_SIGNAL_VALUE_SET(gbk.c_str(), "g1", SIG_TYPE_INT, 3, "2");
  SU_SIGNAL_VALUE_SET(long_sub.c_str(), "l1", SIG_TYPE_INT, 3, "3");
  SU_UPDATE_Dev_Attribute("UPS#1", "PUPS", "ups", "secret");
  const std::string sub = R"("deviceId":"GW","isSubDevice":1,"subDeviceId":")";
  const RequestCase cases[] = {
      {"read of a sub-device named with a wildcard",
       false,
       request(sub + R"(UPS#1","requestType":0,"messageId":"m1","properties":["u1"])"),
       "read/async/reply",
       0,
       "UPS#1",
       "m1",
       {"u1"},
       {},
       "v_subDeviceId:UPS#1"},
      {"synchronous read of a sub-device named in GBK",
       false,
       request(sub + gbk + R"(","requestType":1,"messageId":"m2","properties":["g1"])"),
       "read/sync/m2",
       0,
       gbk,
       "m2",
       {"g1"},
       {},
       "v_subDeviceId:" + gbk},
      {"write to a sub-device named with a wildcard",
       true,
       request(sub + R"(UPS#1","requestType":0,"messageId":"m3",)"
                     R"("properties":[{"id":"u1","value":"9"}])"),
       "write/async/reply",
       0,
       "UPS#1",
       "m3",
       {},
       {{"PUPS", "u1", "9"}},
       "v_subDeviceId:UPS#1"},
      {"asynchronous messageId with wildcards",
       false,
       request(kMain + R"("requestType":0,"messageId":"a+b#c","properties":["t1"])"),
       "read/async/reply",
       0,
       "",
       "a+b#c",
       {"t1"},
       {},
       "v_messageId:a+b#c"},
      {"asynchronous messageId not UTF-8",
       true,
       request(kMain + "\"requestType\":0,\"messageId\":\"m\xff\","
                       "\"properties\":[{\"id\":\"t1\",\"value\":\"1\"}]"),
       "write/async/reply",
       0,
       "",
       "m\xff",
       {},
       {{"PGW", "t1", "1"}},
       "v_messageId:m\xff"},
      {"asynchronous messageId of 100 characters",
       false,
       request(kMain + R"("requestType":0,"messageId":")" + std::string(100, 'm') +
               R"(","properties":["t1"])"),
       "read/async/reply",
       5001,
       "",
       "",
       {},
       {},
       "messageId refused: 100 characters, at most 99"},
      {"sub-device ID longer than its record's field",
       false,
       request(sub + long_sub + R"(","requestType":0,"messageId":"m4","properties":["l1"])"),
       "read/async/reply",
       5102,
       long_sub,
       "m4",
       {},
       {},
       "not find this sid:" + long_sub + "/l1"},
      {"write of a signal ID with a zero byte",
       true,
       request(kMain + R"("requestType":0,"messageId":"m5",)"
                       R"("properties":[{"id":"t1\u0000x","value":"1"}])"),
       "write/async/reply",
       5104,
       "",
       "m5",
       {},
       {},
       "ready replyErrorCode=5104"},
      {"write of a non-string ID whose text is longer than a signal ID",
       true,
       request(kMain + R"("requestType":0,"messageId":"m7",)"
                       R"("properties":[{"id":{"a":[1,2,3]},"value":"1"}])"),
       "write/async/reply",
       5104,
       "",
       "m7",
       {},
       {},
       "ready replyErrorCode=5104"},
      {"write of a signal ID longer than its record's field",
       true,
       request(kMain + R"("requestType":0,"messageId":"m6",)"
                       R"("properties":[{"id":"t1xxxxxxxxxxxxx","value":"1"}])"),
       "write/async/reply",
       5104,
       "",
       "m6",
       {},
       {},
       "ready replyErrorCode=5104"},
  };
  for (const RequestCase& c : cases) check(c);
}

TEST_F(PropertyRequestTest, WriteIsServedWhenOnePropertyIsAccepted) {
  const std::string payload =
      request(kMain + R"("requestType":0,"messageId":"m2","properties":[{"id":"t1","value":"1"},)"
                      R"({"id":"n1","value":"2"}])");
  host().results = {5, 0};
  analyse(kWriteTopic, payload);
  host() = Host{};
  host().results = {5, 5};
  analyse(kWriteTopic, payload);
  fsulink::records::store_set_point_callback(nullptr);
  analyse(kWriteTopic, payload);
  ASSERT_EQ(published().size(), 3u);
  const int expected[] = {0, 5104, 5104};
  for (size_t i = 0; i < 3; ++i) {
    JsonPtr reply = parse(published()[i].payload);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(num(reply.get(), "success"), expected[i] == 0 ? 1 : 0) << i;
    EXPECT_EQ(str(reply.get(), "errCode"), expected[i] == 0 ? "<absent>" : "5104") << i;
  }
  EXPECT_NE(run_log().find("error :no SU_SET_AODO fun"), std::string::npos);
}

TEST_F(PropertyRequestTest, WriteMarksTheBitOfItsRequestType) {
  auto write = [&](int type, const char* sig) {
    analyse(kWriteTopic,
            request(kMain + "\"requestType\":" + std::to_string(type) +
                    R"(,"messageId":"m","properties":[{"id":")" + sig + R"(","value":"1"}])"));
  };
  write(1, "t1");
  write(0, "n1");
  write(2, "a1");  // not a signal of GW
  EXPECT_EQ(flags_of("GW", "t1") & (FG_WRITE_SYNC | FG_WRITE_ASYNC), FG_WRITE_SYNC);
  EXPECT_EQ(flags_of("GW", "n1") & (FG_WRITE_SYNC | FG_WRITE_ASYNC), FG_WRITE_ASYNC);
  EXPECT_EQ(flags_of("SUB", "a1") & (FG_WRITE_SYNC | FG_WRITE_ASYNC), 0u);
}

TEST_F(PropertyRequestTest, ReplyNeverCarriesAnEarlierRequestsMessageId) {
  fsulink::messages::write_message_id("stale");  // left behind by an earlier request
  analyse(kReadTopic, request(kMain + R"("requestType":0,"messageId":"new","properties":["t1"])"));
  fsulink::messages::write_message_id("stale");
  analyse(kReadTopic, request(kMain + R"("requestType":0,"properties":["t1"])"));
  ASSERT_EQ(published().size(), 2u);
  EXPECT_EQ(str(parse(published()[0].payload).get(), "messageId"), "new");
  EXPECT_EQ(str(parse(published()[1].payload).get(), "messageId"), "");
}

TEST_F(PropertyRequestTest, ReplyTopicCarriesTheSessionsBusinessAndProduct) {
  std::strcpy(session.businessId, "B7");
  std::strcpy(session.product, "P9");
  analyse(kReadTopic, request(kMain + R"("requestType":1,"messageId":"m1","properties":["t1"])"));
  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0].topic, "ctiot/upload/B7/P9/GW/property/read/sync/m1");
}

TEST_F(PropertyRequestTest, DeviceIdThatCannotStandInATopicGetsNoReply) {
  SU_SIGNAL_VALUE_SET("G+W", "t1", SIG_TYPE_INT, 3, "1");
  analyse(
      kReadTopic,
      R"({"deviceId":"G+W","isSubDevice":0,"requestType":0,"messageId":"m","properties":["t1"]})");
  EXPECT_TRUE(published().empty());
  EXPECT_NE(run_log().find("deviceId refused: not fit for a topic"), std::string::npos);
}

TEST_F(PropertyRequestTest, PasswordsNeverReachTheLog) {
  analyse(
      kWriteTopic,
      request(kMain + R"("requestType":0,"messageId":"m","properties":[{"id":"t1","value":"1"}])"));
  analyse("$creq/u", command(kServedBody));
  EXPECT_EQ(run_log().find("secret"), std::string::npos);
}

// ---- the exported entry point -----------------------------------------------------

TEST_F(DownlinkAnalyserTest, ExportedAnalyserGivesTheSameResults) {
  const char cmd[] =
      R"({"msgid":"SET_POINT","json":{"fsuid":"FSU001","Devid":"D1","tsemaphore":[]}})";
  EXPECT_EQ(MQ_SUB_INFO_ANAYLES(&session, nullptr, cmd, 2), -1);
  EXPECT_EQ(MQ_SUB_INFO_ANAYLES(&session, "$creq", cmd, 2), -2);
  EXPECT_EQ(MQ_SUB_INFO_ANAYLES(&session, "$creq/u", cmd, 3), -3);
  session.mqtt_socket = MQ_STATE_DISCONNECTED;  // the real publish function sends nothing
  EXPECT_EQ(MQ_SUB_INFO_ANAYLES(&session, "$creq/u", cmd, static_cast<int>(sizeof cmd - 1)), 0);
  EXPECT_EQ(MQ_SUB_INFO_ANAYLES(nullptr, "$creq/u", cmd, static_cast<int>(sizeof cmd - 1)), 0);
  EXPECT_TRUE(early_upload_requested());
}

}  // namespace
