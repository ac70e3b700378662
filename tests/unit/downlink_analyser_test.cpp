// The downlink analyser: topic classes, set-point commands and property requests, each
// checked on what reached the publish function, the host's callback and the run log.
#include "messages/downlink/downlink_analyser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fsulink.h"
#include "messages/downlink/downlink_refusal.h"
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
  // Lets EXPECT_EQ compare whole vectors of calls, so a test checks number, order and all three
  // texts in one step.
  bool operator==(const Call& o) const {
    return device == o.device && signal == o.signal && value == o.value;
  }
};

// GoogleTest uses this operator to print the calls when an expectation on a vector of them fails;
// without it a mismatch would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << "(" << c.device << ", " << c.signal << ", " << c.value << ")";
}

// What the fake host has seen and what it is to answer. Both lists belong together: the number of
// calls so far selects the next answer, so a test that sets new answers must also empty the calls,
// as assigning a fresh Host does.
struct Host {
  std::vector<Call> calls;
  std::vector<int> results;  // handed out in order; 0 once used up
};

// The callback is a plain function without a context argument, so its state has to be reachable
// globally. The object is created on first use and deliberately never destroyed, which keeps it
// usable whatever the order of destruction at exit.
Host& host() {
  static auto* h = new Host;
  return *h;
}

int host_callback(const char* device, const char* signal, const char* value) {
  Host& h = host();
  // The texts are copied into strings here, so the record does not depend on how long the caller
  // keeps its pointers alive.
  h.calls.push_back({device, signal, value});
  const size_t n = h.calls.size();
  // The call just recorded is counted already, so its answer lies at n - 1. With results {0, 5}
  // the first call gets 0, the second 5, and a third finds n = 3 beyond the two entries and gets
  // 0, the answer for success.
  return n <= h.results.size() ? h.results[n - 1] : 0;
}

// The host may feed the registry from inside its callback: this one does, and would
// hang if the analyser held the registry lock around the call.
int feeding_callback(const char* device, const char* signal, const char* value) {
  // The registry is fed before the call is recorded, so a recorded call also shows that this
  // registry function has returned.
  SU_SIGNAL_VALUE_SET("GW", "fed", SIG_TYPE_STRING, 3, value);
  return host_callback(device, signal, value);
}

// ---- helpers -----------------------------------------------------------------

std::string frame_text(const std::string& frame) { return frame.substr(3); }

// Same text as kReadTopic, which is declared further down with the property requests and is not
// yet visible to the logging test that needs it.
constexpr char kReadTopicForLog[] = "ctiot/download/GW/property/read";

// Gives each test a connected session, two known devices and a registered host callback. Messages
// go in through analyse() or analyse_raw(); what comes out is collected by record_publish, by the
// fake host and in the run log under the temporary root.
class DownlinkAnalyserTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    // The fake host outlives the single test, so calls and answers left by an earlier one have to
    // be dropped first.
    host() = Host{};
    // A set-point command is served only when its fsuid equals this text exactly; "fsu001" is
    // refused.
    std::strcpy(APP_PAR.FSUID, "FSU001");
    // The QoS and the address of the socket state are both expected to arrive at the publish
    // function, so the session is given a QoS other than the zero it starts with.
    session.qos = 1;
    session.mqtt_socket = MQ_STATE_CONNECTED;
    // The signal IDs do not overlap between the devices: t1 and n1 exist only under GW, a1 only
    // under SUB. A lookup under the wrong device therefore finds nothing instead of passing by
    // chance.
    SU_SIGNAL_VALUE_SET("GW", "t1", SIG_TYPE_FLOAT, 4, "12.5");
    SU_SIGNAL_VALUE_SET("GW", "n1", SIG_TYPE_INT, 3, "3");
    SU_SIGNAL_VALUE_SET("SUB", "a1", SIG_TYPE_INT, 3, "4");
    // The second argument is the name under which a property write reaches the host: a write to GW
    // is expected as a call for PGW, one to SUB as a call for PSUB. Set-point commands hand on
    // their Devid unchanged. The last argument is the text that must not turn up in the log.
    SU_UPDATE_Dev_Attribute("GW", "PGW", "gateway", "secret");
    SU_UPDATE_Dev_Attribute("SUB", "PSUB", "meter", "secret");
    fsulink::records::store_set_point_callback(host_callback);
  }

  // The payload lies in a buffer of exactly its length, without a terminator; the topic
  // is handed over whole, as the client library delivers it with its length.
  int analyse(const std::string& topic, const std::string& payload) {
    // One byte more than the payload is allocated and left unset, so nothing promises a zero after
    // the text and the analyser has to go by the length it is given.
    std::unique_ptr<char[]> buffer(new char[payload.size() + 1]);
    std::memcpy(buffer.get(), payload.data(), payload.size());
    // The explicit string_view keeps the topic's full length, so a zero byte inside it reaches the
    // analyser. Passing topic.c_str() would end the topic there and the cases with such a byte
    // would test something else.
    return fsulink::messages::analyse_downlink(&session, std::string_view(topic), buffer.get(),
                                               static_cast<int>(payload.size()), record_publish);
  }
  // Takes the length apart from the payload, so that a test can announce fewer bytes than there
  // are, none, or a negative number. A length above the payload's size would let the analyser read
  // bytes that were never set.
  int analyse_raw(const char* topic, const std::string& payload, int length) {
    std::unique_ptr<char[]> buffer(new char[payload.size() + 1]);
    std::memcpy(buffer.get(), payload.data(), payload.size());
    return fsulink::messages::analyse_downlink(&session, topic, buffer.get(), length,
                                               record_publish);
  }
  // The log gathers the entries of the calls made so far in the test. Some tests rely on that and
  // search it once after their loop for entries that single cases have written.
  std::string run_log() const { return temp_root.read("/tmp/mqtt_run.log"); }
  // Only the value 1 counts as a request. The loops over commands set the flag to 0 before each
  // case, so that a request seen there comes from that case and not from an earlier served
  // command.
  bool early_upload_requested() const {
    return __atomic_load_n(&mqtt_options.pub_now_flag, __ATOMIC_SEQ_CST) == 1;
  }

  // Value-initialised, so businessId and product are empty texts unless a test fills them. That is
  // why the expected reply topics hold empty levels, as in "ctiot/upload///GW/".
  MQTT_OPTIONS session{};
};

// ---- topic classes -----------------------------------------------------------

struct ClassCase {
  // A std::string, not a pointer, because one of the topics begins with a zero byte and would
  // otherwise be taken as empty.
  std::string topic;
  const char* payload;
  int result;
  // A part of the entry that must appear in the log; it need not be the whole line.
  const char* log;
};

// A complete command that would be acknowledged on a proper command topic. Used with topics that
// only resemble one, it shows that the topic alone caused the refusal.
constexpr char kValidCommand[] =
    R"({"msgid":"SET_POINT","json":{"fsuid":"FSU001","Devid":"D1","tsemaphore":[]}})";

// The result tells how far a message got: -2 for a topic of no known class, -3 for a known class
// whose payload is not JSON, 0 for the rest. A 0 does not mean that anything was done:
// "x/property/read" with the payload 5 gives 0 and no reply.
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
      // A command topic begins with the prefix: the UUID, and so the acknowledgment's
      // topic, is what follows it.
      {std::string("\0$creq/x", 8), kValidCommand, -2, "err topic :\\x00$creq/x"},
      {"x$creq/u1", kValidCommand, -2, "err topic :x$creq/u1"},
      {"/$creq/u1", kValidCommand, -2, "err topic :/$creq/u1"},
  };
  for (const ClassCase& c : cases) {
    EXPECT_EQ(analyse(c.topic, c.payload), c.result) << c.topic << " " << c.payload;
    EXPECT_NE(run_log().find(c.log), std::string::npos) << c.log;
  }
  // Checked once for all cases, since none of them may publish or reach the host, not even those
  // that return 0 or carry the valid command.
  EXPECT_TRUE(published().empty());
  EXPECT_TRUE(host().calls.empty());
}

TEST_F(DownlinkAnalyserTest, NullTopicIsRefusedWithoutALogEntry) {
  // A null topic has its own result, -1, which sets it apart from the empty topic: that one is
  // logged as "err topic :" and gives -2.
  EXPECT_EQ(fsulink::messages::analyse_downlink(&session, nullptr, "{}", 2, record_publish), -1);
  EXPECT_EQ(run_log(), "");
}

// A topic may match several classes at once, and the order of the checks then decides. Both topics
// here begin with "$creq/", yet they are answered as property requests; moving the command check
// to the front would break this.
TEST_F(DownlinkAnalyserTest, EarlierClassesWinOverTheCommandPrefix) {
  const std::string read =
      R"({"deviceId":"GW","isSubDevice":0,"requestType":0,"messageId":"m1","properties":["t1"]})";
  // The reply topic names GW, the deviceId of the payload; the "abc" from the request's topic does
  // not appear in it.
  EXPECT_EQ(analyse("$creq/abc/property/read", read), 0);
  const std::string write = R"({"deviceId":"GW","isSubDevice":0,"requestType":0,"messageId":"m1",)"
                            R"("properties":[{"id":"t1","value":"1"}]})";
  // This topic matches three classes: the command prefix, the property write and the OTA push. The
  // write has to win, which the reply on the write topic proves.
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
  // A length of zero or below counts as a payload that is no JSON, not as a topic error, so the
  // result is -3. The same holds for the null payload below, although its length says 4.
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
  // Every bracket is closed, so the text is well formed and nothing but its depth of 5,000 can be
  // the reason for the refusal.
  EXPECT_EQ(analyse("x/ota/push", deep + std::string(5000, ']')), -3);
  std::string shallow = std::string(10, '[') + std::string(10, ']');
  EXPECT_EQ(analyse("x/ota/push", shallow), 0);
}

// ---- set-point commands ------------------------------------------------------

std::string command(const std::string& body_members, const std::string& head = "") {
  // Builds the outer object: head stands before "msgid" and has to bring its own trailing comma,
  // while body_members are the members of "json" without braces. With the head "cmdid":"c7", the
  // text begins {"cmdid":"c7","msgid":"SET_POINT","json":{.
  return "{" + head + R"("msgid":"SET_POINT","json":{)" + body_members + "}}";
}

// One item only, so a served command shows as exactly one host call.
const std::string kServedBodyForDepth =
    R"("fsuid":"FSU001","Devid":"D1","tsemaphore":[{"id":"s1","setupval":"10"}])";

// The JSON library's own default depth (32) is what its plain parse takes as JSON.
TEST_F(DownlinkAnalyserTest, NestingUpToTheLibraryDefaultIsJson) {
  // The two lines test both sides of the limit: 32 open arrays are accepted, one more is not.
  EXPECT_EQ(analyse("x/ota/push", std::string(32, '[') + std::string(32, ']')), 0);
  EXPECT_EQ(analyse("x/ota/push", std::string(33, '[') + std::string(33, ']')), -3);
  std::string nested = "1";
  // Builds from the inside outwards: after two rounds the text is {"n":{"n":1}}, after twenty it
  // is 20 objects deep. Inside the command's own object that makes 21 levels, below the limit of
  // 32, so the unknown member "extra" must not keep the command from being served.
  for (int i = 0; i < 20; ++i) nested.insert(0, R"({"n":)").append("}");
  EXPECT_EQ(analyse("$creq/u1", command(kServedBodyForDepth, R"("extra":)" + nested + ",")), 0);
  EXPECT_EQ(host().calls.size(), 1u);
  EXPECT_EQ(published().size(), 1u);
}

// Two items, so that tests can see the order of the host calls and can let one item fail while the
// other succeeds.
const std::string kServedBody =
    R"("fsuid":"FSU001","Devid":"D1","tsemaphore":[{"id":"s1","setupval":"10"},)"
    R"({"id":"s2","setupval":"20"}])";

// A set-point case names what differs from a served command without an acknowledgment:
// the host's callback is registered and answers 0, nothing is published, no early upload.
struct SetPointCase {
  const char* name;
  std::string payload;
  std::vector<int> host_results;
  bool callback = true;
  // Compared as a whole text, so the order of the members and the spaces of the JSON library's
  // output count too.
  std::string ack;  // the acknowledgment's text; empty: none is sent
  std::vector<Call> calls;
  // An empty text is found in any log, so a case that leaves this out checks no entry at all.
  std::string log;
  bool early_upload = false;

  SetPointCase(const char* case_name, std::string command)
      : name(case_name), payload(std::move(command)) {}
  // The setters work on temporaries only and return a reference to the same object. This is sound
  // while the chain stands in the initialiser of an array element, which is moved from it in the
  // same expression; a reference kept from such a chain would dangle.
  SetPointCase&& host_answers(std::vector<int> results) && {
    host_results = std::move(results);
    return std::move(*this);
  }
  SetPointCase&& without_callback() && {
    callback = false;
    return std::move(*this);
  }
  SetPointCase&& acks(std::string text) && {
    ack = std::move(text);
    return std::move(*this);
  }
  SetPointCase&& calls_host(std::vector<Call> expected) && {
    calls = std::move(expected);
    return std::move(*this);
  }
  SetPointCase&& logs(std::string text) && {
    log = std::move(text);
    return std::move(*this);
  }
  SetPointCase&& requests_early_upload() && {
    early_upload = true;
    return std::move(*this);
  }
};

// Each case runs one command and compares every effect. An acknowledgment and an early upload go
// together: a command that passes its checks gets both, even if all its items fail, and one
// refused for its msgid, fsuid, Devid or item list gets neither.
TEST_F(DownlinkAnalyserTest, SetPointCommands) {
  // In the acknowledgment 1 stands for success, the reverse of the callback's 0: the answers {0,
  // 5} become the results 1 and 0. An item with a string id but no string value is reported as 0
  // without a call, while an item without a string id is left out of the list. The fsuid with a
  // zero byte inside would pass a comparison of C strings, so that case requires one over the full
  // length.
  const SetPointCase cases[] = {
      SetPointCase("two items, second refused", command(kServedBody, R"("cmdid":"c7",)"))
          .host_answers({0, 5})
          .acks(
              R"({ "cmdid": "c7", "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
              R"("resultlist": [ { "id": "s1", "result": 1 }, { "id": "s2", "result": 0 } ] } })")
          .calls_host({{"D1", "s1", "10"}, {"D1", "s2", "20"}})
          .logs("set_result=5")
          .requests_early_upload(),
      SetPointCase("no cmdid", command(kServedBody))
          .acks(R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
                R"("resultlist": [ { "id": "s1", "result": 1 }, { "id": "s2", "result": 1 } ] } })")
          .calls_host({{"D1", "s1", "10"}, {"D1", "s2", "20"}})
          .logs("string_devid=D1")
          .requests_early_upload(),
      SetPointCase("null cmdid counts as missing", command(kServedBody, R"("cmdid":null,)"))
          .acks(R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
                R"("resultlist": [ { "id": "s1", "result": 1 }, { "id": "s2", "result": 1 } ] } })")
          .calls_host({{"D1", "s1", "10"}, {"D1", "s2", "20"}})
          .logs("msgid=SET_POINT")
          .requests_early_upload(),
      SetPointCase(
          "members in any order",
          R"({"json":{"tsemaphore":[{"setupval":"1","id":"s1"}],"Devid":"D1","fsuid":"FSU001"},)"
          R"("cmdid":"c1","msgid":"SET_POINT"})")
          .acks(
              R"({ "cmdid": "c1", "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
              R"("resultlist": [ { "id": "s1", "result": 1 } ] } })")
          .calls_host({{"D1", "s1", "1"}})
          .logs("cmdid=c1")
          .requests_early_upload(),
      SetPointCase("empty item list", command(R"("fsuid":"FSU001","Devid":"D1","tsemaphore":[])"))
          .acks(R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
                R"("resultlist": [ ] } })")
          .logs("ONENET_CREQ_UUID=3f2a9c")
          .requests_early_upload(),
      SetPointCase(
          "set value not a string",
          command(R"("fsuid":"FSU001","Devid":"D1","tsemaphore":[{"id":"s1","setupval":10}])"))
          .acks(R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
                R"("resultlist": [ { "id": "s1", "result": 0 } ] } })")
          .logs("string_setvalue no read")
          .requests_early_upload(),
      SetPointCase("items that are no object or lack a string id get no entry",
                   command(R"("fsuid":"FSU001","Devid":"D1","tsemaphore":["s0",{"setupval":"1"},)"
                           R"({"id":7,"setupval":"1"},{"id":"s2","setupval":"2"}])"))
          .acks(R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
                R"("resultlist": [ { "id": "s2", "result": 1 } ] } })")
          .calls_host({{"D1", "s2", "2"}})
          .logs("id no read")
          .requests_early_upload(),
      SetPointCase(
          "device passed as given, not looked up",
          command(
              R"("fsuid":"FSU001","Devid":"NOT-IN-REGISTRY","tsemaphore":[{"id":"s","setupval":"v"}])"))
          .acks(
              R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "NOT-IN-REGISTRY", )"
              R"("resultlist": [ { "id": "s", "result": 1 } ] } })")
          .calls_host({{"NOT-IN-REGISTRY", "s", "v"}})
          .logs("string_setvalue=v")
          .requests_early_upload(),
      SetPointCase("no callback registered", command(kServedBody))
          .without_callback()
          .acks(R"({ "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "D1", )"
                R"("resultlist": [ { "id": "s1", "result": 0 }, { "id": "s2", "result": 0 } ] } })")
          .logs("string_setvalue=20")
          .requests_early_upload(),
      SetPointCase("fsuid differing in case",
                   command(R"("fsuid":"fsu001","Devid":"D1","tsemaphore":[])"))
          .logs("fsuid error=FSU001/fsu001"),
      SetPointCase("fsuid with a zero byte inside",
                   command(R"("fsuid":"FSU001\u0000x","Devid":"D1","tsemaphore":[])"))
          .logs("fsuid error=FSU001/FSU001"),
      SetPointCase("fsuid missing", command(R"("Devid":"D1","tsemaphore":[])"))
          .logs("no fsuid ifno"),
      SetPointCase("fsuid not a string", command(R"("fsuid":1,"Devid":"D1","tsemaphore":[])"))
          .logs("no fsuid ifno"),
      SetPointCase("Devid missing", command(R"("fsuid":"FSU001","tsemaphore":[])"))
          .logs("no Devid ifno"),
      SetPointCase("msgid missing", R"({"json":{"fsuid":"FSU001","Devid":"D1","tsemaphore":[]}})")
          .logs("no msgid ifno"),
      SetPointCase("msgid not a string", R"({"msgid":5,"json":{}})").logs("no msgid ifno"),
      SetPointCase("other command", R"({"msgid":"GET_POINT","json":{"fsuid":"FSU001"}})")
          .logs("msgid=GET_POINT"),
      SetPointCase("command name in lower case", R"({"msgid":"set_point","json":{}})")
          .logs("msgid=set_point"),
      SetPointCase("body not an object", R"({"msgid":"SET_POINT","json":"x"})")
          .logs("msgid=SET_POINT"),
      SetPointCase("items not an array",
                   command(R"("fsuid":"FSU001","Devid":"D1","tsemaphore":{"id":"s1"})"))
          .logs("string_devid=D1"),
      SetPointCase("items missing", command(R"("fsuid":"FSU001","Devid":"D1")"))
          .logs("string_devid=D1"),
      SetPointCase("payload an array", R"([{"msgid":"SET_POINT"}])")
          .logs("ONENET_CREQ_UUID=3f2a9c"),
  };
  for (const SetPointCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded messages, the fake host and the upload flag all keep their contents from case
    // to case, so each is reset before the analyser runs.
    published().clear();
    host() = Host{};
    host().results = c.host_results;
    mqtt_options.pub_now_flag = 0;
    // The callback has to be set again in each case, since the case without one stores a null
    // pointer that would stay in force for those after it.
    fsulink::records::store_set_point_callback(c.callback ? host_callback : nullptr);

    // Refused commands return 0 as well: the result reports only problems with the topic or the
    // JSON, and a refusal shows in the log and in the missing acknowledgment.
    EXPECT_EQ(analyse("$creq/3f2a9c", c.payload), 0);

    EXPECT_EQ(host().calls, c.calls);
    EXPECT_EQ(early_upload_requested(), c.early_upload);
    EXPECT_NE(run_log().find(c.log), std::string::npos) << c.log;
    // Stops here when no acknowledgment is expected, as the checks below index the first message.
    if (c.ack.empty()) {
      EXPECT_TRUE(published().empty());
      continue;
    }
    ASSERT_EQ(published().size(), 1u);
    const auto& p = published()[0];
    // The UUID is taken over from the request's topic, so "$creq/3f2a9c" is answered on
    // "$crsp/3f2a9c".
    EXPECT_EQ(p.topic, "$crsp/3f2a9c");
    // Addresses are compared, not contents: the publish function must get the caller's own session
    // and its live socket state, not copies of them.
    EXPECT_EQ(p.session, &session);
    EXPECT_EQ(p.state, &session.mqtt_socket);
    EXPECT_EQ(p.qos, 1);
    // The frame header is three bytes long, and frame_text() would throw on anything shorter.
    ASSERT_GE(p.payload.size(), 3u);
    EXPECT_EQ(static_cast<unsigned char>(p.payload[0]), 3);
    // The length is sent with its high byte first: a text of 300 bytes has the header bytes 1 and
    // 44, and 1 * 256 + 44 = 300. The casts are needed because char may be signed; a byte of 128
    // or more would then turn negative and spoil the sum.
    const size_t length =
        (static_cast<unsigned char>(p.payload[1]) << 8) | static_cast<unsigned char>(p.payload[2]);
    // The length counts the text alone, without the three header bytes.
    EXPECT_EQ(length + 3, p.payload.size());
    EXPECT_EQ(frame_text(p.payload), c.ack);
    EXPECT_NE(run_log().find("String_out=" + c.ack), std::string::npos);
  }
}

struct UuidCase {
  std::string uuid;
  bool served;
};

// The acknowledgment's topic is "$crsp/" plus the UUID, so the longest accepted UUID gives 6 + 93
// = 99 characters. Plus sign and hash are MQTT wildcards, which a topic to publish on may not
// contain, and MQTT topics must be valid UTF-8. An empty UUID is accepted and answered on
// "$crsp/".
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
    // Only the first 20 bytes go into the trace, as one of the UUIDs has 5,000 characters.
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
      // The UUID is judged before any item runs, so the host is never asked to set a value whose
      // result could not be sent back.
      EXPECT_TRUE(host().calls.empty());
      EXPECT_FALSE(early_upload_requested());
    }
  }
  // The entry gives the actual length and the limit. Only the case with 94 characters can have
  // written this text.
  EXPECT_NE(run_log().find("command uuid refused: 94 characters, at most 93"), std::string::npos);
  EXPECT_NE(run_log().find("command uuid refused: not fit for a topic"), std::string::npos);
}

// Items of "sig-NNNN": each adds 35 bytes to the acknowledgment, whose frame holds 65,535
// bytes of text: 1,869 items fit, 1,870 do not.
std::string numbered_items(int count) {
  std::string items;
  for (int i = 0; i < count; ++i) {
    // Large enough for any int: 4 characters of prefix, at most 11 for the number with its sign,
    // and the terminator make 16.
    char id[16];
    // Four digits keep each ID at 8 characters, which the count of 35 bytes per item depends on.
    // From 10,000 items on the IDs would grow by one character and the limits worked out above
    // would no longer hold.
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
  // The middle pair marks the limit. The text around the items takes 92 bytes net of the last
  // separator, so 1,869 items give 1,869 * 35 + 92 = 65,507 bytes, while 1,870 give 65,542 and
  // exceed the 65,535 that a two-byte length can express.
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
      // Every item must have reached the host, so a long command is not cut down to fit.
      EXPECT_EQ(host().calls.size(), static_cast<size_t>(c.items));
      ASSERT_EQ(published().size(), 1u);
      // The limit of 65,535 applies to the text; the three header bytes come on top.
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
  // Both IDs are pasted into the payload as JSON source, so the escape for a zero byte is six
  // characters here and becomes a single byte only in the parser.
  std::string devid;
  std::string id;
  bool called;
};

// The longest IDs accepted are 49 characters for a device and 14 for a signal. An ID beyond that,
// or with a zero byte inside, costs only the host call: the command is still acknowledged, and the
// item is listed with the result 0.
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
    // Both lookups return pointers into the parsed document without taking a reference, so they
    // are valid only while ack exists and must not be released.
    json_object* list =
        json_object_object_get(json_object_object_get(ack.get(), "json"), "resultlist");
    ASSERT_EQ(json_object_array_length(list), 1u);
    json_object* entry = json_object_array_get_idx(list, 0);
    EXPECT_EQ(num(entry, "result"), c.called ? 1 : 0);
    // The acknowledgment names the item as the command did, zero byte included.
    json_object* id = json_object_object_get(entry, "id");
    // The library's length counts past a zero byte: s, 1, the zero and x make 4. The size of c.id
    // would be 9 there, because it holds the escape as written in the payload.
    EXPECT_EQ(static_cast<size_t>(json_object_get_string_len(id)),
              c.id.find("\\u0000") != std::string::npos ? 4u : c.id.size());
  }
}

struct CmdidCase {
  std::string cmdid;
  bool served;
};

// The command ID is repeated in the acknowledgment's text and not in its topic, so the wildcards
// that make a UUID unfit are allowed here. Only bytes that are not valid UTF-8 lead to a refusal,
// and then the whole command is dropped before the host is called.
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
  // The line break in the topic is a real one, since topics carry no escapes. Those in the body
  // are JSON escapes that become control characters in the parser, so both ways into the log are
  // covered.
  analyse("$creq/u1\n[forged topic]",
          command(R"("fsuid":"FSU001","Devid":"D\r\n[forged]","tsemaphore":[{"id":"s\u001b[2J",)"
                  R"("setupval":"\u00fc\r\nx"}])"));
  analyse("x/ota/push\r\n[forged]", "{}");
  analyse(kReadTopicForLog,
          R"({"deviceId":"GW","isSubDevice":0,"requestType":0,"messageId":"m\nforged",)"
          R"("properties":["zz\r\nforged"]})");
  const std::string log = run_log();
  // The log has line breaks of its own, so only the carriage return and the escape character can
  // be ruled out altogether. For the line feed the test looks for one that stands directly before
  // the forged text.
  EXPECT_EQ(log.find('\r'), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(log.find("\nforged"), std::string::npos);
  EXPECT_EQ(log.find("\n[forged"), std::string::npos);
  EXPECT_NE(log.find("string_devid=D\\r\\n[forged]"), std::string::npos);
  EXPECT_NE(log.find("id=s\\x1b[2J"), std::string::npos);
  // The two bytes of the letter ü stay as they are while the line break behind them is escaped, so
  // escaping does not simply hit every byte above ASCII.
  EXPECT_NE(log.find("string_setvalue=\xc3\xbc\\r\\nx"), std::string::npos);
  EXPECT_NE(log.find("topic :x/ota/push\\r\\n[forged]"), std::string::npos);
  EXPECT_NE(log.find("ONENET_CREQ_UUID=u1\\n[forged topic]"), std::string::npos);
  EXPECT_NE(log.find("v_messageId:m\\nforged"), std::string::npos);
  EXPECT_NE(log.find("not find this id:GW/zz\\r\\nforged"), std::string::npos);
}

// Covers both paths to the host, the command and the property write, as each makes its own calls.
TEST_F(DownlinkAnalyserTest, CallbackMayFeedTheRegistry) {
  fsulink::records::store_set_point_callback(feeding_callback);
  EXPECT_EQ(analyse("$creq/u", command(kServedBody)), 0);
  const std::string write = R"({"deviceId":"GW","isSubDevice":0,"requestType":0,"messageId":"m1",)"
                            R"("properties":[{"id":"t1","value":"1"}]})";
  EXPECT_EQ(analyse("x/property/write", write), 0);
  // Two items from the command and one property from the write.
  EXPECT_EQ(host().calls.size(), 3u);
  // One acknowledgment and one property reply.
  EXPECT_EQ(published().size(), 2u);
}

// ---- property requests -------------------------------------------------------

constexpr char kReadTopic[] = "ctiot/download/GW/property/read";
constexpr char kWriteTopic[] = "ctiot/download/GW/property/write";
// The empty levels belong to the business ID and the product, which the fixture's session leaves
// blank. With B7 and P9 the start would be "ctiot/upload/B7/P9/GW/property/".
constexpr char kReplyHead[] = "ctiot/upload///GW/property/";

std::string request(const std::string& members) { return "{" + members + "}"; }

// Ends in a comma, so a case can append its further members directly.
const std::string kMain = R"("deviceId":"GW","isSubDevice":0,)";

// A request case starts as a read or a write and names what it expects beyond "no reply,
// success, the main device, no host call".
struct RequestCase {
  const char* name;
  bool write;
  std::string payload;
  // A synchronous request is answered on a topic that ends in its message ID, such as
  // "read/sync/m1", an asynchronous one on the fixed "read/async/reply".
  std::string reply_topic;  // after kReplyHead; empty: no reply at all
  // The code expected as "errCode"; 0 means success, and the member must then be absent. In these
  // cases 5001 stands for a missing or unusable parameter, 5102 for a sub-device not found, 5103
  // for a read that found no signal and 5104 for a write of which nothing was accepted.
  int err = 0;
  std::string sub_device_id;  // expected "subDeviceId"; empty: "isSubDevice" 0
  std::string message_id;
  std::vector<std::string> read_ids;  // "properties" of a served read
  std::vector<Call> calls;
  std::string log;

  // The constructor is private, so a case can only be made through read() or write_of() and has to
  // say which of the two topics it uses.
  static RequestCase read(const char* case_name, std::string request) {
    return RequestCase(case_name, false, std::move(request));
  }
  static RequestCase write_of(const char* case_name, std::string request) {
    return RequestCase(case_name, true, std::move(request));
  }
  RequestCase&& replies_on(std::string topic) && {
    reply_topic = std::move(topic);
    return std::move(*this);
  }
  RequestCase&& fails_with(int code) && {
    err = code;
    return std::move(*this);
  }
  RequestCase&& sub_device(std::string id) && {
    sub_device_id = std::move(id);
    return std::move(*this);
  }
  RequestCase&& message_id_is(std::string id) && {
    message_id = std::move(id);
    return std::move(*this);
  }
  RequestCase&& reads(std::vector<std::string> ids) && {
    read_ids = std::move(ids);
    return std::move(*this);
  }
  RequestCase&& calls_host(std::vector<Call> expected) && {
    calls = std::move(expected);
    return std::move(*this);
  }
  RequestCase&& logs(std::string text) && {
    log = std::move(text);
    return std::move(*this);
  }

 private:
  RequestCase(const char* case_name, bool is_write, std::string request)
      : name(case_name), write(is_write), payload(std::move(request)) {}
};

// The members a reply must have, in this order. A failed read keeps its "properties", expected as
// an empty list, while a write reply never has them; "errCode" appears only on failure, and
// "subDeviceId" directly after the flag it belongs to.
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
  // Sends one request and compares the reply member by member, because its timestamp changes from
  // run to run and rules out a comparison of the whole text.
  void check(const RequestCase& c) {
    SCOPED_TRACE(c.name);
    published().clear();
    host() = Host{};
    EXPECT_EQ(analyse(c.write ? kWriteTopic : kReadTopic, c.payload), 0);
    EXPECT_EQ(host().calls, c.calls);
    EXPECT_NE(run_log().find(c.log), std::string::npos) << c.log;
    // The message ID is kept in a store for the time of the request and must be empty again
    // afterwards, whether or not a reply was sent.
    EXPECT_EQ(fsulink::messages::message_id(), "");
    EXPECT_FALSE(early_upload_requested());
    // Without a usable deviceId there is no address to answer to, so such a request ends without
    // any message, not even one that reports a failure.
    if (c.reply_topic.empty()) {
      EXPECT_TRUE(published().empty());
      return;
    }
    ASSERT_EQ(published().size(), 1u);
    const auto& p = published()[0];
    EXPECT_EQ(p.topic, kReplyHead + c.reply_topic);
    EXPECT_EQ(p.state, &session.mqtt_socket);
    // Property replies are plain JSON from the first byte, unlike the acknowledgment of a command
    // with its three-byte header.
    JsonPtr reply = parse(p.payload);
    ASSERT_NE(reply, nullptr) << p.payload;
    EXPECT_EQ(keys_of(reply.get()), reply_keys(c.write, c.err, !c.sub_device_id.empty()));
    EXPECT_EQ(str(reply.get(), "deviceId"), "GW");
    // The reply says 1 only when a sub-device was addressed by name. A request for sub-device GW
    // on the gateway GW is answered as one for the main device.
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
      // For a failed read this compares two empty lists, so a failure must not carry values
      // either.
      EXPECT_EQ(ids, c.read_ids);
    }
  }
};

TEST_F(PropertyRequestTest, ReadRequests) {
  // Parentheses are needed here: with braces the string would consist of two characters, the one
  // with the code 99 and an m.
  const std::string id99(99, 'm');
  // A read succeeds once a single signal is found: ["zz",5,{},"t1"] returns t1 and leaves out the
  // rest. A missing or refused message ID is answered with an empty one, so a synchronous reply
  // then goes to "read/sync/". If requestType is missing or is no integer, the reply takes the
  // asynchronous topic.
  const RequestCase cases[] = {
      RequestCase::read(
          "synchronous read of two signals",
          request(kMain + R"("requestType":1,"messageId":"m1","properties":["t1","n1"])"))
          .replies_on("read/sync/m1")
          .message_id_is("m1")
          .reads({"t1", "n1"})
          .logs("v_properties:[ \"t1\", \"n1\" ];len=2"),
      RequestCase::read("asynchronous read",
                        request(kMain + R"("requestType":0,"messageId":"m1","properties":["n1"])"))
          .replies_on("read/async/reply")
          .message_id_is("m1")
          .reads({"n1"})
          .logs("ready replyErrorCode=0"),
      RequestCase::read(
          "some signals unknown",
          request(kMain + R"("requestType":0,"messageId":"m1","properties":["zz",5,{},"t1"])"))
          .replies_on("read/async/reply")
          .message_id_is("m1")
          .reads({"t1"})
          .logs("not find this id:GW/zz"),
      RequestCase::read("no signal found",
                        request(kMain + R"("requestType":0,"messageId":"m1","properties":["zz"])"))
          .replies_on("read/async/reply")
          .fails_with(5103)
          .message_id_is("m1")
          .logs("ready replyErrorCode=5103"),
      RequestCase::read("empty list",
                        request(kMain + R"("requestType":0,"messageId":"m1","properties":[])"))
          .replies_on("read/async/reply")
          .fails_with(5103)
          .message_id_is("m1")
          .logs("v_properties:[ ];len=0"),
      RequestCase::read(
          "isSubDevice missing",
          request(R"("deviceId":"GW","requestType":1,"messageId":"m1","properties":["t1"])"))
          .replies_on("read/sync/m1")
          .fails_with(5001)
          .message_id_is("m1")
          .logs("缺少有效的参数 isSubDevice"),
      RequestCase::read(
          "isSubDevice a string",
          request(
              R"("deviceId":"GW","isSubDevice":"0","requestType":1,"messageId":"m1","properties":["t1"])"))
          .replies_on("read/sync/m1")
          .fails_with(5001)
          .message_id_is("m1")
          .logs("主设备获取失败,检查JSON"),
      RequestCase::read("requestType missing: answered asynchronously",
                        request(kMain + R"("messageId":"m1","properties":["t1"])"))
          .replies_on("read/async/reply")
          .fails_with(5001)
          .message_id_is("m1")
          .logs("缺少有效的参数 requestType"),
      RequestCase::read(
          "requestType 1.0 is no integer",
          request(kMain + R"("requestType":1.0,"messageId":"m1","properties":["t1"])"))
          .replies_on("read/async/reply")
          .fails_with(5001)
          .message_id_is("m1")
          .logs("缺少有效的参数 requestType"),
      RequestCase::read("messageId missing",
                        request(kMain + R"("requestType":1,"properties":["t1"])"))
          .replies_on("read/sync/")
          .fails_with(5001)
          .logs("缺少有效的参数 messageId"),
      RequestCase::read(
          "messageId of 99 characters",
          request(kMain + R"("requestType":1,"messageId":")" + id99 + R"(","properties":["t1"])"))
          .replies_on("read/sync/" + id99)
          .message_id_is(id99)
          .reads({"t1"})
          .logs("v_messageId:" + id99),
      RequestCase::read(
          "messageId of 100 characters",
          request(kMain + R"("requestType":1,"messageId":")" + id99 + R"(m","properties":["t1"])"))
          .replies_on("read/sync/")
          .fails_with(5001)
          .logs("messageId refused: 100 characters, at most 99"),
      RequestCase::read("messageId with a wildcard",
                        request(kMain + R"("requestType":1,"messageId":"a+b","properties":["t1"])"))
          .replies_on("read/sync/")
          .fails_with(5001)
          .logs("messageId refused: not fit for a topic"),
      RequestCase::read(
          "messageId with a zero byte",
          request(kMain + R"("requestType":1,"messageId":"a\u0000b","properties":["t1"])"))
          .replies_on("read/sync/")
          .fails_with(5001)
          .logs("messageId refused: not fit for a topic"),
      RequestCase::read(
          "messageId not UTF-8",
          request(kMain + "\"requestType\":1,\"messageId\":\"a\xff\",\"properties\":[\"t1\"]"))
          .replies_on("read/sync/")
          .fails_with(5001)
          .logs("messageId refused: not fit for a topic"),
      RequestCase::read(
          "sub-device without subDeviceId",
          request(
              R"("deviceId":"GW","isSubDevice":1,"requestType":1,"messageId":"m1","properties":["a1"])"))
          .replies_on("read/sync/m1")
          .fails_with(5102)
          .message_id_is("m1")
          .logs("子设备不存在"),
      RequestCase::read("sub-device with an over-long subDeviceId",
                        request(R"("deviceId":"GW","isSubDevice":1,"subDeviceId":")" + id99 +
                                R"(s","requestType":1,"messageId":"m1","properties":["a1"])"))
          .replies_on("read/sync/m1")
          .fails_with(5102)
          .message_id_is("m1")
          .logs("subDeviceId refused: 100 characters"),
      RequestCase::read(
          "sub-device read",
          request(R"("deviceId":"GW","isSubDevice":1,"subDeviceId":"SUB","requestType":0,)"
                  R"("messageId":"m1","properties":["a1"])"))
          .replies_on("read/async/reply")
          .sub_device("SUB")
          .message_id_is("m1")
          .reads({"a1"})
          .logs("v_subDeviceId:SUB"),
      RequestCase::read(
          "unknown sub-device",
          request(R"("deviceId":"GW","isSubDevice":1,"subDeviceId":"NOPE","requestType":0,)"
                  R"("messageId":"m1","properties":["a1"])"))
          .replies_on("read/async/reply")
          .fails_with(5102)
          .sub_device("NOPE")
          .message_id_is("m1")
          .logs("not find this sid:NOPE/a1"),
      RequestCase::read(
          "sub-device that is the main device",
          request(R"("deviceId":"GW","isSubDevice":1,"subDeviceId":"GW","requestType":0,)"
                  R"("messageId":"m1","properties":["t1"])"))
          .replies_on("read/async/reply")
          .message_id_is("m1")
          .reads({"t1"})
          .logs("v_subDeviceId:GW"),
      RequestCase::read(
          "isSubDevice 2 reads the main device",
          request(R"("deviceId":"GW","isSubDevice":2,"subDeviceId":"SUB","requestType":0,)"
                  R"("messageId":"m1","properties":["t1"])"))
          .replies_on("read/async/reply")
          .message_id_is("m1")
          .reads({"t1"})
          .logs("isSubDevice:2"),
      RequestCase::read("properties missing",
                        request(kMain + R"("requestType":0,"messageId":"m1")"))
          .replies_on("read/async/reply")
          .fails_with(5001)
          .message_id_is("m1")
          .logs("主设备获取失败,检查JSON"),
      RequestCase::read("properties not an array",
                        request(kMain + R"("requestType":0,"messageId":"m1","properties":"t1")"))
          .replies_on("read/async/reply")
          .fails_with(5001)
          .message_id_is("m1")
          .logs("主设备获取失败,检查JSON"),
      RequestCase::read(
          "deviceId missing",
          request(R"("isSubDevice":0,"requestType":0,"messageId":"m1","properties":["t1"])"))
          .logs("topic :ctiot/download/GW/property/read"),
      RequestCase::read(
          "deviceId unknown",
          request(R"("deviceId":"GX","isSubDevice":0,"requestType":0,"messageId":"m1",)"
                  R"("properties":["t1"])"))
          .logs("topic :ctiot/download/GW/property/read"),
      RequestCase::read(
          "deviceId not a string",
          request(R"("deviceId":7,"isSubDevice":0,"requestType":0,"properties":["t1"])"))
          .logs("topic :ctiot/download/GW/property/read"),
      RequestCase::read("payload not an object", R"(["GW"])")
          .logs("topic :ctiot/download/GW/property/read"),
  };
  for (const RequestCase& c : cases) check(c);
}

TEST_F(PropertyRequestTest, ReadMarksTheBitOfItsRequestType) {
  analyse(kReadTopic, request(kMain + R"("requestType":0,"messageId":"m1","properties":["t1"])"));
  analyse(kReadTopic, request(kMain + R"("requestType":0,"messageId":"m1","properties":["t1"])"));
  // The replies cleared what they reported; a reply to another read type is untouched.
  EXPECT_EQ(flags_of("GW", "t1") & (FG_READ_ASYNC | FG_READ_SYNC), 0u);
  // Marks n1 as due for an asynchronous read without sending a request, so that the next reply
  // finds a mark that is not its own.
  GET_property_flag_to_dev_list(0, "GW", "n1");
  // Any requestType other than 0 is expected to count as synchronous; 7 is used to show that the
  // check is not for 1 alone. The reply's topic below confirms it.
  analyse(kReadTopic, request(kMain + R"("requestType":7,"messageId":"m2","properties":["n1"])"));
  EXPECT_EQ(flags_of("GW", "n1") & (FG_READ_ASYNC | FG_READ_SYNC), FG_READ_ASYNC);
  ASSERT_EQ(published().size(), 3u);
  EXPECT_EQ(published()[2].topic, std::string(kReplyHead) + "read/sync/m2");
}

TEST_F(PropertyRequestTest, WriteRequests) {
  // The host gets a string value without its quotes and any other value as its JSON text, so 5
  // arrives as "5". The IDs 7 and x exist in no record and are still handed to the host: a write
  // does not look up its signals. With isSubDevice 2 a write addresses no device and fails,
  // whereas a read with the same value is served from the main device.
  const RequestCase cases[] = {
      RequestCase::write_of(
          "asynchronous write",
          request(kMain +
                  R"("requestType":0,"messageId":"m2","properties":[{"id":"t1","value":"21.5"}])"))
          .replies_on("write/async/reply")
          .message_id_is("m2")
          .calls_host({{"PGW", "t1", "21.5"}})
          .logs("properties_id:{ \"id\": \"t1\", \"value\": \"21.5\" }"),
      RequestCase::write_of(
          "synchronous write",
          request(kMain +
                  R"("requestType":1,"messageId":"m2","properties":[{"id":"t1","value":"1"}])"))
          .replies_on("write/sync/m2")
          .message_id_is("m2")
          .calls_host({{"PGW", "t1", "1"}})
          .logs("ready replyErrorCode=0"),
      RequestCase::write_of(
          "values of any type as their JSON text",
          request(kMain + R"("requestType":0,"messageId":"m2","properties":[{"id":"t1","value":5},)"
                          R"({"id":7,"value":{"a":[1,2]}},{"id":"x","value":true}])"))
          .replies_on("write/async/reply")
          .message_id_is("m2")
          .calls_host(
              {{"PGW", "t1", "5"}, {"PGW", "7", "{ \"a\": [ 1, 2 ] }"}, {"PGW", "x", "true"}})
          .logs("v_properties:"),
      RequestCase::write_of(
          "elements without id or value, or no object, are skipped",
          request(kMain +
                  R"("requestType":0,"messageId":"m2","properties":[{"id":null,"value":"1"},)"
                  R"({"id":"t1"},{"value":"1"},"t1",[1]])"))
          .replies_on("write/async/reply")
          .fails_with(5104)
          .message_id_is("m2")
          .logs("ready replyErrorCode=5104"),
      RequestCase::write_of(
          "sub-device write",
          request(R"("deviceId":"GW","isSubDevice":1,"subDeviceId":"SUB","requestType":1,)"
                  R"("messageId":"m2","properties":[{"id":"a1","value":"3"}])"))
          .replies_on("write/sync/m2")
          .sub_device("SUB")
          .message_id_is("m2")
          .calls_host({{"PSUB", "a1", "3"}})
          .logs("v_subDeviceId:SUB"),
      RequestCase::write_of(
          "unknown sub-device",
          request(R"("deviceId":"GW","isSubDevice":1,"subDeviceId":"NOPE","requestType":1,)"
                  R"("messageId":"m2","properties":[{"id":"a1","value":"3"}])"))
          .replies_on("write/sync/m2")
          .fails_with(5102)
          .sub_device("NOPE")
          .message_id_is("m2")
          .logs("子设备不存在"),
      RequestCase::write_of(
          "isSubDevice 2 addresses no device",
          request(R"("deviceId":"GW","isSubDevice":2,"subDeviceId":"SUB","requestType":0,)"
                  R"("messageId":"m2","properties":[{"id":"t1","value":"3"}])"))
          .replies_on("write/async/reply")
          .fails_with(5104)
          .message_id_is("m2")
          .logs("ready replyErrorCode=5104"),
      RequestCase::write_of("properties missing",
                            request(kMain + R"("requestType":1,"messageId":"m2")"))
          .replies_on("write/sync/m2")
          .fails_with(5001)
          .message_id_is("m2")
          .logs("主设备获取失败,检查JSON"),
      RequestCase::write_of(
          "messageId missing",
          request(kMain + R"("requestType":1,"properties":[{"id":"t1","value":"1"}])"))
          .replies_on("write/sync/")
          .fails_with(5001)
          .logs("缺少有效的参数 messageId"),
      RequestCase::write_of(
          "deviceId unknown",
          request(R"("deviceId":"NOPE","isSubDevice":0,"requestType":1,"messageId":"m2",)"
                  R"("properties":[{"id":"t1","value":"1"}])"))
          .logs("topic :ctiot/download/GW/property/write"),
  };
  for (const RequestCase& c : cases) check(c);
}

// A sub-device ID, and the message ID of an asynchronous request, go into no topic: only
// their length is checked. IDs that no registry record can hold whole name no record.
TEST_F(PropertyRequestTest, IdsThatGoIntoNoTopicAreCheckedForLengthOnly) {
  const std::string gbk = "\xb5\xe7\xd4\xb4";  // a GBK-coded name
  // One character more than a record can keep. The request names all 50, so it must not match the
  // record stored under the first 49.
  const std::string long_sub(50, 'L');         // kept as its first 49 by the intake
  SU_SIGNAL_VALUE_SET("UPS#1", "u1", SIG_TYPE_INT, 3, "1");
  SU_SIGNAL_VALUE_SET(gbk.c_str(), "g1", SIG_TYPE_INT, 3, "2");
  SU_SIGNAL_VALUE_SET(long_sub.c_str(), "l1", SIG_TYPE_INT, 3, "3");
  // The only one of the three that is written to, and a write needs the name under which the host
  // knows the device.
  SU_UPDATE_Dev_Attribute("UPS#1", "PUPS", "ups", "secret");
  // Ends inside the open quotes of the ID: each case appends the ID itself, the closing quote and
  // the remaining members.
  const std::string sub = R"("deviceId":"GW","isSubDevice":1,"subDeviceId":")";
  // The same message IDs with wildcards or broken UTF-8 that fail a synchronous request are
  // accepted in an asynchronous one, whose topic does not contain them; the limit of 99 characters
  // holds for both. The object used as a signal ID is judged by its text { "a": [ 1, 2, 3 ] },
  // which has 20 characters and is longer than the 14 allowed.
  const RequestCase cases[] = {
      RequestCase::read(
          "read of a sub-device named with a wildcard",
          request(sub + R"(UPS#1","requestType":0,"messageId":"m1","properties":["u1"])"))
          .replies_on("read/async/reply")
          .sub_device("UPS#1")
          .message_id_is("m1")
          .reads({"u1"})
          .logs("v_subDeviceId:UPS#1"),
      RequestCase::read(
          "synchronous read of a sub-device named in GBK",
          request(sub + gbk + R"(","requestType":1,"messageId":"m2","properties":["g1"])"))
          .replies_on("read/sync/m2")
          .sub_device(gbk)
          .message_id_is("m2")
          .reads({"g1"})
          .logs("v_subDeviceId:" + gbk),
      RequestCase::write_of("write to a sub-device named with a wildcard",
                            request(sub + R"(UPS#1","requestType":0,"messageId":"m3",)"
                                          R"("properties":[{"id":"u1","value":"9"}])"))
          .replies_on("write/async/reply")
          .sub_device("UPS#1")
          .message_id_is("m3")
          .calls_host({{"PUPS", "u1", "9"}})
          .logs("v_subDeviceId:UPS#1"),
      RequestCase::read(
          "asynchronous messageId with wildcards",
          request(kMain + R"("requestType":0,"messageId":"a+b#c","properties":["t1"])"))
          .replies_on("read/async/reply")
          .message_id_is("a+b#c")
          .reads({"t1"})
          .logs("v_messageId:a+b#c"),
      RequestCase::write_of("asynchronous messageId not UTF-8",
                            request(kMain + "\"requestType\":0,\"messageId\":\"m\xff\","
                                            "\"properties\":[{\"id\":\"t1\",\"value\":\"1\"}]"))
          .replies_on("write/async/reply")
          .message_id_is("m\xff")
          .calls_host({{"PGW", "t1", "1"}})
          .logs("v_messageId:m\xff"),
      RequestCase::read("asynchronous messageId of 100 characters",
                        request(kMain + R"("requestType":0,"messageId":")" + std::string(100, 'm') +
                                R"(","properties":["t1"])"))
          .replies_on("read/async/reply")
          .fails_with(5001)
          .logs("messageId refused: 100 characters, at most 99"),
      RequestCase::read(
          "sub-device ID longer than its record's field",
          request(sub + long_sub + R"(","requestType":0,"messageId":"m4","properties":["l1"])"))
          .replies_on("read/async/reply")
          .fails_with(5102)
          .sub_device(long_sub)
          .message_id_is("m4")
          .logs("not find this sid:" + long_sub + "/l1"),
      RequestCase::write_of("write of a signal ID with a zero byte",
                            request(kMain + R"("requestType":0,"messageId":"m5",)"
                                            R"("properties":[{"id":"t1\u0000x","value":"1"}])"))
          .replies_on("write/async/reply")
          .fails_with(5104)
          .message_id_is("m5")
          .logs("ready replyErrorCode=5104"),
      RequestCase::write_of("write of a non-string ID whose text is longer than a signal ID",
                            request(kMain + R"("requestType":0,"messageId":"m7",)"
                                            R"("properties":[{"id":{"a":[1,2,3]},"value":"1"}])"))
          .replies_on("write/async/reply")
          .fails_with(5104)
          .message_id_is("m7")
          .logs("ready replyErrorCode=5104"),
      RequestCase::write_of(
          "write of a signal ID longer than its record's field",
          request(kMain + R"("requestType":0,"messageId":"m6",)"
                          R"("properties":[{"id":"t1xxxxxxxxxxxxx","value":"1"}])"))
          .replies_on("write/async/reply")
          .fails_with(5104)
          .message_id_is("m6")
          .logs("ready replyErrorCode=5104"),
  };
  for (const RequestCase& c : cases) check(c);
}

TEST_F(PropertyRequestTest, WriteIsServedWhenOnePropertyIsAccepted) {
  const std::string payload =
      request(kMain + R"("requestType":0,"messageId":"m2","properties":[{"id":"t1","value":"1"},)"
                      R"({"id":"n1","value":"2"}])");
  // The first property is refused and the second accepted, which is enough for the reply to report
  // success.
  host().results = {5, 0};
  analyse(kWriteTopic, payload);
  // The answers are picked by the number of calls so far. Without emptying that list the next
  // write would be calls three and four, run past the two answers and get 0 for both.
  host() = Host{};
  host().results = {5, 5};
  analyse(kWriteTopic, payload);
  // With no callback registered nothing can be accepted, so the reply is the same 5104 as when the
  // host refuses everything. The log entry checked at the end tells the two apart.
  fsulink::records::store_set_point_callback(nullptr);
  analyse(kWriteTopic, payload);
  ASSERT_EQ(published().size(), 3u);
  const int expected[] = {0, 5104, 5104};
  for (size_t i = 0; i < 3; ++i) {
    JsonPtr reply = parse(published()[i].payload);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(num(reply.get(), "success"), expected[i] == 0 ? 1 : 0) << i;
    // str() gives "<absent>" for a member that does not exist, so the first reply is checked to
    // have no errCode at all, not merely one of 0.
    EXPECT_EQ(str(reply.get(), "errCode"), expected[i] == 0 ? "<absent>" : "5104") << i;
  }
  EXPECT_NE(run_log().find("error :no SU_SET_AODO fun"), std::string::npos);
}

// Unlike the read bits, which the reply clears, the write bits are expected to be still set after
// the reply has gone out.
TEST_F(PropertyRequestTest, WriteMarksTheBitOfItsRequestType) {
  auto write = [&](int type, const char* sig) {
    analyse(kWriteTopic,
            request(kMain + "\"requestType\":" + std::to_string(type) +
                    R"(,"messageId":"m","properties":[{"id":")" + sig + R"(","value":"1"}])"));
  };
  write(1, "t1");
  write(0, "n1");
  // The signal a1 exists, but under SUB, while the request names GW. The mark must be sought by
  // device and signal together, so SUB's record has to stay unmarked.
  write(2, "a1");  // not a signal of GW
  EXPECT_EQ(flags_of("GW", "t1") & (FG_WRITE_SYNC | FG_WRITE_ASYNC), FG_WRITE_SYNC);
  EXPECT_EQ(flags_of("GW", "n1") & (FG_WRITE_SYNC | FG_WRITE_ASYNC), FG_WRITE_ASYNC);
  EXPECT_EQ(flags_of("SUB", "a1") & (FG_WRITE_SYNC | FG_WRITE_ASYNC), 0u);
}

// The store is filled by hand before each request. The first request must overwrite the old ID
// with its own; the second brings none and must be answered with an empty ID, not with the one
// left over.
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
  // The device is registered, so the request does not fail for being unknown; what stops it is the
  // plus sign, which would end up in the topic of the reply.
  SU_SIGNAL_VALUE_SET("G+W", "t1", SIG_TYPE_INT, 3, "1");
  analyse(
      kReadTopic,
      R"({"deviceId":"G+W","isSubDevice":0,"requestType":0,"messageId":"m","properties":["t1"]})");
  EXPECT_TRUE(published().empty());
  EXPECT_NE(run_log().find("deviceId refused: not fit for a topic"), std::string::npos);
}

TEST_F(PropertyRequestTest, PasswordsNeverReachTheLog) {
  // One write and one command, so that both ways of setting a value are run before the log is
  // searched for the password given in SetUp().
  analyse(
      kWriteTopic,
      request(kMain + R"("requestType":0,"messageId":"m","properties":[{"id":"t1","value":"1"}])"));
  analyse("$creq/u", command(kServedBody));
  EXPECT_EQ(run_log().find("secret"), std::string::npos);
}

// ---- the exported entry point -----------------------------------------------------

TEST_F(DownlinkAnalyserTest, ExportedAnalyserGivesTheSameResults) {
  // An array and not a pointer, so that sizeof yields the number of bytes; the calls below
  // subtract 1 for the terminator.
  const char cmd[] =
      R"({"msgid":"SET_POINT","json":{"fsuid":"FSU001","Devid":"D1","tsemaphore":[]}})";
  // The exported function takes no publish argument, so what it sends cannot be recorded here. The
  // test is limited to the results, which match those of the internal function, and to the upload
  // flag.
  EXPECT_EQ(MQ_SUB_INFO_ANAYLES(&session, nullptr, cmd, 2), -1);
  EXPECT_EQ(MQ_SUB_INFO_ANAYLES(&session, "$creq", cmd, 2), -2);
  EXPECT_EQ(MQ_SUB_INFO_ANAYLES(&session, "$creq/u", cmd, 3), -3);
  session.mqtt_socket = MQ_STATE_DISCONNECTED;  // the real publish function sends nothing
  EXPECT_EQ(MQ_SUB_INFO_ANAYLES(&session, "$creq/u", cmd, static_cast<int>(sizeof cmd - 1)), 0);
  // A null session is tolerated: the command is still worked through and gives 0.
  EXPECT_EQ(MQ_SUB_INFO_ANAYLES(nullptr, "$creq/u", cmd, static_cast<int>(sizeof cmd - 1)), 0);
  // The early upload is requested even though no acknowledgment could be sent.
  EXPECT_TRUE(early_upload_requested());
}

// ---- refused requests ----------------------------------------------------------

// A message kept only as its refusal record is answered as the served request would be,
// with nothing run: the same topic, the same IDs, the failure as the result.
TEST_F(DownlinkAnalyserTest, ARefusalRecordIsAnsweredWithNothingRun) {
  struct Case {
    const char* topic;
    const char* payload;
    const char* reply_topic;
    // The text that the answer must contain: the complete acknowledgment for the command, only the
    // error code for the two property requests.
    const char* answer;
  };
  // The command's list holds a 7 among its items. It gets no entry in the answer, just as in a
  // served command, while the two proper items are reported with the result 0. The read is
  // answered with the code for no signal found, the write with the code for nothing accepted.
  const Case cases[] = {
      {"$creq/u1",
       R"({"msgid":"SET_POINT","cmdid":"c7","json":{"fsuid":"FSU001","Devid":"GW",)"
       R"("tsemaphore":[{"id":"t1","setupval":"5"},{"id":"n1","setupval":"6"},7]}})",
       "$crsp/u1",
       R"({ "cmdid": "c7", "msgid": "SET_POINT_ACK", "json": { "fsuid": "FSU001", "Devid": "GW", )"
       R"("resultlist": [ { "id": "t1", "result": 0 }, { "id": "n1", "result": 0 } ] } })"},
      {"ctiot/download/GW/property/read",
       R"({"deviceId":"GW","isSubDevice":0,"requestType":0,"messageId":"m1","properties":["t1"]})",
       "ctiot/upload///GW/property/read/async/reply", "5103"},
      {"ctiot/download/GW/property/write",
       R"({"deviceId":"GW","isSubDevice":0,"requestType":0,"messageId":"m2",)"
       R"("properties":[{"id":"t1","value":"1"}]})",
       "ctiot/upload///GW/property/write/async/reply", "5104"},
  };
  for (const Case& c : cases) {
    published().clear();
    const std::string payload = c.payload;
    // First step: the original message is reduced to a record that keeps what the answer needs.
    // The values to be set are not part of it, as the next check shows.
    const std::optional<std::string> record = fsulink::messages::refusal_payload(
        c.topic, payload.data(), static_cast<int>(payload.size()));
    ASSERT_TRUE(record.has_value()) << c.topic;
    EXPECT_EQ(record->find("setupval"), std::string::npos) << c.topic;
    // Second step: the record goes through the analyser under the original topic, in the mode that
    // answers without running anything. This overload takes the session and the publish function
    // as one target and returns an outcome instead of a number.
    EXPECT_EQ(fsulink::messages::analyse_downlink(
                  c.topic, record->data(), static_cast<int>(record->size()),
                  fsulink::messages::target_of(&session, record_publish),
                  fsulink::messages::DownlinkMode::refuse),
              fsulink::messages::DownlinkOutcome::served);
    ASSERT_EQ(published().size(), 1u) << c.topic;
    EXPECT_EQ(published()[0].topic, c.reply_topic);
    // A search instead of a comparison, because the acknowledgment has its frame header in front
    // and the property replies contain a timestamp.
    EXPECT_NE(published()[0].payload.find(c.answer), std::string::npos) << published()[0].payload;
  }
  // The host callback from SetUp() is registered throughout, so an empty list shows that the mode
  // kept it from being called and not that there was nothing to call.
  EXPECT_TRUE(host().calls.empty());
  EXPECT_FALSE(early_upload_requested());
  EXPECT_NE(run_log().find("request refused, nothing written: the downlink queue was full"),
            std::string::npos);
  // Nothing to answer: a class this unit does not serve, or no JSON.
  EXPECT_FALSE(fsulink::messages::refusal_payload("$creq", "{}", 2).has_value());
  EXPECT_FALSE(fsulink::messages::refusal_payload("$creq/u2", "{x", 2).has_value());
}

}  // namespace
