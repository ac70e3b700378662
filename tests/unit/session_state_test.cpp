// The session state machine, one pass at a time, with a manual clock and a scripted
// client in place of Paho.
#include <gmock/gmock.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fsulink.h"
#include "logging/status_line.h"
#include "messages/downlink/downlink_refusal.h"
#include "mqtt/session.h"
#include "mqtt/session_state_word.h"
#include "platform/clock.h"
#include "support/manual_clock.h"
#include "support/scripted_client.h"
#include "support/temp_root.h"

using fsulink::mqtt::ClientEvents;
using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;
using fsulink::testing::BrokerScript;
using fsulink::testing::ManualClock;
using fsulink::testing::ScriptedFactory;
using fsulink::testing::ScriptedPublish;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int64_t kStart = 1700000000;
constexpr const char kPassword[] = "pw-Very-Secret-42";

class SessionStateTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    SU_UPDATE_SIGNAL_INFO("FSU-0001", "A1", SIG_TYPE_INT, SIG_KIND_CHANGE, "5");
    launched = mqtt_options;
    std::strcpy(launched.server_uri, "tcp://127.0.0.1:1883");
    std::strcpy(launched.client_id, "cid-1");
    std::strcpy(launched.user_name, "user-1");
    std::strcpy(launched.mqtt_passwd, kPassword);
    std::strcpy(launched.dev_id, "FSU-0001");
    mqtt_options.upload_cyc_time_sec = 60;
    script.on_destroy = [this](void* handle) { check_record_at_destroy(handle); };
    session = std::make_unique<Session>(launched, SessionDeps{clock, factory});
    session_record = &session->record();
  }
  void TearDown() override { session.reset(); }

  // The handle has left the record, and the session mutex is free, before a client is
  // destroyed.
  void check_record_at_destroy(void* handle) {
    if (session_record == nullptr) return;
    if (session_record->client == handle) script.events.push_back("handle still in record");
    if (pthread_mutex_trylock(&session_record->mutex) == 0) {
      pthread_mutex_unlock(&session_record->mutex);
    } else {
      script.events.push_back("destroyed under the mutex");
    }
  }

  // One turn of the session loop: a second passes, then the pass runs.
  void pass(int count = 1) {
    for (int i = 0; i < count; ++i) {
      clock.advance(std::chrono::seconds(1));
      session->tick();
    }
  }
  int state() { return fsulink::mqtt::load_state(&session->record().mqtt_socket); }
  int64_t now() { return clock.now_sec(); }
  std::vector<int64_t> upload_times() { return script.publish_times("$dp"); }
  bool marker_present() const { return temp_root.exists("/tmp/VESKMQ_Online"); }
  std::string run_log() const { return temp_root.read("/tmp/mqtt_run.log"); }

  // A session of its own bounds in place of the fixture's.
  void restart(fsulink::mqtt::DownlinkBounds bounds) {
    session.reset();
    SessionDeps deps{clock, factory};
    deps.downlink_bounds = bounds;
    session = std::make_unique<Session>(launched, deps);
    session_record = &session->record();
  }

  MQTT_OPTIONS launched{};
  ManualClock clock{kStart};
  BrokerScript script{clock};
  ScriptedFactory factory{script};
  std::vector<ScriptedPublish>& published = script.published;
  std::unique_ptr<Session> session;
  MQTT_OPTIONS* session_record = nullptr;  // to check what it holds when a client goes
};

TEST_F(SessionStateTest, FirstPassConnectsAtOnceAndSubscribesBothCommandTopics) {
  pass();
  EXPECT_EQ(state(), MQ_STATE_CONNECTED);
  EXPECT_THAT(script.events, ElementsAre("create tcp://127.0.0.1:1883 cid-1", "connect 1"));
  EXPECT_THAT(script.subscriptions, ElementsAre("$creq@1", "$creq/cmduuid@1"));
  EXPECT_EQ(script.sink, &session->events());
  EXPECT_STREQ(script.last_settings.user_name, "user-1");
  EXPECT_STREQ(script.last_settings.password, kPassword);
  EXPECT_EQ(script.last_settings.keep_alive_sec, 20);
  EXPECT_TRUE(script.last_settings.clean_session);
  EXPECT_EQ(session->record().client_created, 1);
  EXPECT_NE(session->record().client, nullptr);
  EXPECT_EQ(session->record().mq_connect_cnt, 0);
  EXPECT_EQ(fsulink::logging::status_text(), "MQTT 连接成功,订阅主题完成");
  EXPECT_EQ(temp_root.read("/tmp/VESKMQ_Online"), "online\n");
  // The global record is never handed to the client library.
  EXPECT_EQ(mqtt_options.client, nullptr);
}

// The loop's turns are timed on the session's clock: a pass due on it runs, and the next
// falls due a period later on the same clock.
TEST_F(SessionStateTest, TheLoopsPassesFollowTheSessionsClock) {
  int64_t next = 0;
  session->run_once(next);
  EXPECT_EQ(state(), MQ_STATE_CONNECTED);
  EXPECT_EQ(next, clock.monotonic_ms() + 1000);
  clock.advance(std::chrono::seconds(1));
  session->run_once(next);
  EXPECT_EQ(next, clock.monotonic_ms() + 1000);
}

TEST_F(SessionStateTest, FailingConnectIsRetriedMoreThanTenSecondsAfterEachAttempt) {
  script.connect_rc = -1;
  pass(30);
  EXPECT_THAT(script.connect_times, ElementsAre(kStart + 1, kStart + 12, kStart + 23));
  EXPECT_EQ(state(), MQ_STATE_DISCONNECTED);
  EXPECT_FALSE(marker_present());
  EXPECT_THAT(run_log(), HasSubstr("Good rc from connect"));
}

TEST_F(SessionStateTest, ConnectingStatusCountsDownToTheNextAttempt) {
  script.connect_rc = -1;
  pass();  // attempt 1 at kStart + 1
  const std::string params = "MQTT 连接参数：tcp://127.0.0.1:1883 | cid-1 | user-1 | ******";
  struct Case {
    int passes;
    std::string status;
  };
  const Case cases[] = {
      {1, "MQTT 连接中,下一次发起连接倒计时 9秒,当前已重连1次;" + params + " "},
      {9, "MQTT 连接中,下一次发起连接倒计时 0秒,当前已重连1次;" + params + " "},
      // The pass that makes the next attempt writes its text before the attempt.
      {1, "MQTT 连接中,下一次发起连接倒计时 -1秒,当前已重连1次;" + params + " "},
      {1, "MQTT 连接中,下一次发起连接倒计时 9秒,当前已重连2次;" + params + " "},
  };
  for (const Case& c : cases) {
    pass(c.passes);
    EXPECT_EQ(fsulink::logging::status_text(), c.status) << "at +" << now() - kStart;
  }
}

// A client that knows why its connect was refused (a TLS check) has the reason shown in
// place of the connect parameters until a connect succeeds.
TEST_F(SessionStateTest, RefusalReasonIsShownUntilAConnectSucceeds) {
  script.connect_rc = -1;
  script.refusal = "MQTT TLS 连接被拒绝:原因";
  pass();  // attempt 1 at kStart + 1
  EXPECT_EQ(fsulink::logging::status_text(),
            "MQTT TLS 连接被拒绝:原因;下一次发起连接倒计时 10秒,当前已重连1次");
  pass(4);
  EXPECT_EQ(fsulink::logging::status_text(),
            "MQTT TLS 连接被拒绝:原因;下一次发起连接倒计时 6秒,当前已重连1次");
  script.connect_rc = 0;
  pass(7);
  EXPECT_EQ(state(), MQ_STATE_CONNECTED);
  EXPECT_EQ(fsulink::logging::status_text(), "MQTT 连接成功,订阅主题完成");
  EXPECT_THAT(fsulink::logging::status_text(), Not(HasSubstr(kPassword)));

  // A refusal without a reason leaves the usual text.
  script.connect_rc = -1;
  script.refusal.clear();
  fsulink::mqtt::store_state(&session->record().mqtt_socket, MQ_STATE_RECONNECT);
  pass(2);
  EXPECT_THAT(fsulink::logging::status_text(), HasSubstr("MQTT 连接中,下一次发起连接倒计时 "));
}

TEST_F(SessionStateTest, FirstConnectingStatusShowsNoCountdown) {
  script.create_ok = false;
  pass();
  EXPECT_THAT(fsulink::logging::status_text(),
              HasSubstr("MQTT 连接中,下一次发起连接倒计时 0秒,当前已重连0次;"));
}

TEST_F(SessionStateTest, AttemptCounterRunsOneToTenThenWrapsToZero) {
  script.connect_rc = -1;
  std::vector<int> counts;
  for (int attempt = 0; attempt < 12; ++attempt) {
    pass(attempt == 0 ? 1 : 11);
    counts.push_back(session->record().mq_connect_cnt);
  }
  EXPECT_THAT(counts, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1));
  EXPECT_EQ(script.connect_times.size(), 12u);
}

TEST_F(SessionStateTest, ClockSetBackBeforeTheLastAttemptAllowsAnAttemptAtOnce) {
  script.connect_rc = -1;
  pass();
  clock.set({kStart - 100, 0});
  pass();
  EXPECT_THAT(script.connect_times, ElementsAre(kStart + 1, kStart - 99));
}

TEST_F(SessionStateTest, FailedClientCreateLeavesNoClientAndRetriesAfterTheThrottle) {
  script.create_ok = false;
  pass(12);
  EXPECT_EQ(state(), MQ_STATE_DISCONNECTED);
  EXPECT_EQ(session->record().client, nullptr);
  EXPECT_EQ(session->record().client_created, 0);
  EXPECT_EQ(script.connect_times.size(), 0u);
  int creates = 0;
  for (const auto& e : script.events) creates += e.rfind("create", 0) == 0 ? 1 : 0;
  EXPECT_EQ(creates, 2);
  EXPECT_THAT(run_log(), HasSubstr("no MQTT client for tcp://127.0.0.1:1883"));
}

// A loss reported by the library and a publish it refused both lead to a reconnect at
// the next pass, with a new client, inside the throttle's ten seconds.
TEST_F(SessionStateTest, LossOrRefusedPublishReconnectsAtTheNextPassWithANewClient) {
  pass();  // connects at +1
  script.events.clear();
  su_mqtt_connectionLost(&session->record(), nullptr);
  EXPECT_EQ(state(), MQ_STATE_LOST);
  pass();  // +2
  EXPECT_EQ(state(), MQ_STATE_CONNECTED);
  EXPECT_THAT(script.events,
              ElementsAre("destroy 1", "create tcp://127.0.0.1:1883 cid-1", "connect 2"));

  script.publish_rc = -1;
  pass();  // +3: the first upload after the reconnect is refused
  script.publish_rc = 0;
  EXPECT_EQ(state(), MQ_STATE_RECONNECT);
  script.events.clear();
  pass();  // +4
  EXPECT_EQ(state(), MQ_STATE_CONNECTED);
  EXPECT_THAT(script.events,
              ElementsAre("destroy 2", "create tcp://127.0.0.1:1883 cid-1", "connect 3"));
  EXPECT_THAT(script.connect_times, ElementsAre(kStart + 1, kStart + 2, kStart + 4));
  EXPECT_EQ(script.live_clients, 1);
  EXPECT_EQ(session->record().client_created, 1);

  pass();  // +5: uploads at once, through the new client
  EXPECT_THAT(upload_times(), ElementsAre(kStart + 5));
  EXPECT_EQ(published.back().client, 3);
}

TEST_F(SessionStateTest, OldClientLeavesTheRecordBeforeItIsDestroyedOutsideTheMutex) {
  pass();
  su_mqtt_connectionLost(&session->record(), nullptr);
  pass();
  EXPECT_THAT(script.events, Not(::testing::Contains("handle still in record")));
  EXPECT_THAT(script.events, Not(::testing::Contains("destroyed under the mutex")));
  EXPECT_THAT(script.events, ::testing::Contains("destroy 1"));
}

TEST_F(SessionStateTest, LossReportedDuringTheConnectIsNotOverwrittenByConnected) {
  bool lose = true;
  script.during_connect = [&](ClientEvents& events) {
    if (lose) events.connection_lost();
    lose = false;
  };
  pass();
  EXPECT_EQ(state(), MQ_STATE_LOST);
  EXPECT_TRUE(script.subscriptions.empty());
  EXPECT_FALSE(marker_present());
  pass();  // reconnects at once, without the throttle
  EXPECT_EQ(state(), MQ_STATE_CONNECTED);
  EXPECT_EQ(script.connect_times.size(), 2u);
  EXPECT_TRUE(marker_present());
}

TEST_F(SessionStateTest, UploadsAtOnceAfterConnectThenOncePerPeriod) {
  pass(2);
  const int64_t first = now();
  pass(130);
  EXPECT_THAT(upload_times(), ElementsAre(first, first + 61, first + 122));
  for (const auto& p : published) {
    EXPECT_EQ(p.payload.substr(0, 1), "\x03");
  }
  EXPECT_THAT(run_log(), HasSubstr("pub_topic:$dp\r\n"));
}

TEST_F(SessionStateTest, ConnectedStatusTellsSecondsSinceTheUploadAndThePeriod) {
  pass(2);
  pass(5);
  EXPECT_EQ(fsulink::logging::status_text(), "MQTT 正常接入,5秒前进行了数据推送(周期=60 秒)");
}

TEST_F(SessionStateTest, EarlyUploadFollowsTwentyFiveSecondsAfterTheRequest) {
  pass(2);
  const int64_t first = now();
  pass(4);
  SC_SET_FG();
  SC_SET_FG();  // two requests before the session looks: one early upload
  pass();       // the request is seen at first + 5
  pass(70);
  EXPECT_THAT(upload_times(), ElementsAre(first, first + 30, first + 61));
  EXPECT_EQ(mqtt_options.pub_now_flag, 0);
  EXPECT_EQ(mqtt_options.pub_now_due_sec, 0u);
  EXPECT_THAT(run_log(), HasSubstr("set pub_topic:$dp\r\n"));
}

TEST_F(SessionStateTest, EarlyUploadRequestedWhileDisconnectedFollowsTheNextConnect) {
  script.connect_rc = -1;
  SC_SET_FG();
  pass(5);
  script.connect_rc = 0;
  pass(11);  // connects at kStart + 12
  const int64_t connected = now() - 4;
  pass(40);
  EXPECT_THAT(upload_times(), ElementsAre(connected + 1, connected + 26));
}

// The window (due time to due time + 4) can pass while a connect blocks the thread; the
// request is then served at the first connected pass instead of staying pending.
TEST_F(SessionStateTest, EarlyUploadWhoseWindowWasMissedIsServedAtTheNextConnectedPass) {
  pass(2);
  SC_SET_FG();
  pass();  // due 25 s from now
  const int64_t due = now() + 25;
  su_mqtt_connectionLost(&session->record(), nullptr);
  script.during_connect = [&](ClientEvents&) { clock.advance(std::chrono::seconds(30)); };
  pass();  // the reconnect blocks 30 s, past the window
  script.during_connect = nullptr;
  ASSERT_GT(now(), due + 4);
  size_t before = upload_times().size();
  pass();
  EXPECT_EQ(upload_times().size(), before + 2);  // the late early upload and the first upload
  EXPECT_EQ(mqtt_options.pub_now_due_sec, 0u);
  pass(30);
  EXPECT_EQ(upload_times().size(), before + 2);
}

TEST_F(SessionStateTest, MarkerIsAbsentFromTheStartOfAnAttemptUntilItSucceeds) {
  std::vector<bool> during;
  script.during_connect = [&](ClientEvents&) { during.push_back(marker_present()); };
  pass(2);
  EXPECT_TRUE(marker_present());
  temp_root.write("/tmp/VESKMQ_Online", "stale");
  pass();
  EXPECT_EQ(temp_root.read("/tmp/VESKMQ_Online"), "online\n");  // rewritten every pass
  script.connect_rc = -1;
  su_mqtt_connectionLost(&session->record(), nullptr);
  pass(5);
  EXPECT_FALSE(marker_present());
  script.connect_rc = 0;
  pass(10);
  EXPECT_TRUE(marker_present());
  EXPECT_THAT(during, ElementsAre(false, false, false));
}

TEST_F(SessionStateTest, MarkerIsNotWrittenThroughAPlantedSymlink) {
  pass();  // connected; the marker is written at every pass from now on
  temp_root.write("/tmp/victim", "keep");
  ASSERT_EQ(unlink(temp_root.path("/tmp/VESKMQ_Online").c_str()), 0);
  ASSERT_EQ(
      symlink(temp_root.path("/tmp/victim").c_str(), temp_root.path("/tmp/VESKMQ_Online").c_str()),
      0);
  pass(3);
  EXPECT_EQ(temp_root.read("/tmp/victim"), "keep");
  EXPECT_EQ(state(), MQ_STATE_CONNECTED);
}

TEST_F(SessionStateTest, HeartbeatGrowsEightBytesPerPassInEveryState) {
  const std::string hb = "/tmp/norl_mqtt_file_hb";
  script.connect_rc = -1;
  pass(3);  // disconnected, throttled
  EXPECT_EQ(temp_root.read(hb).size(), 24u);
  script.connect_rc = 0;
  pass(10);  // connects, then connected passes
  ASSERT_EQ(state(), MQ_STATE_CONNECTED);
  su_mqtt_connectionLost(&session->record(), nullptr);
  pass(2);  // lost, reconnect
  EXPECT_EQ(temp_root.read(hb).size(), 15u * 8);
  EXPECT_EQ(temp_root.read(hb).substr(0, 16), "mqtt_runmqtt_run");
}

TEST_F(SessionStateTest, FailedSubscriptionIsLoggedAndTheSessionStaysConnected) {
  script.subscribe_rc = -1;
  pass(2);
  EXPECT_EQ(state(), MQ_STATE_CONNECTED);
  EXPECT_EQ(upload_times().size(), 1u);
  EXPECT_THAT(run_log(), HasSubstr("Good rc from subscribe"));
  EXPECT_THAT(run_log(), HasSubstr("sub_topic:$creq/cmduuid"));
}

TEST_F(SessionStateTest, PasswordReachesNeitherTheRunLogNorTheStatusText) {
  script.connect_rc = -1;
  pass(12);
  script.connect_rc = 0;
  pass(12);
  EXPECT_THAT(run_log(), HasSubstr("******"));
  EXPECT_THAT(run_log(), Not(HasSubstr(kPassword)));
  EXPECT_THAT(fsulink::logging::status_text(), Not(HasSubstr(kPassword)));
}

}  // namespace

namespace {

std::vector<std::string>* g_host_calls = nullptr;

int record_host_call(const char* device, const char* signal_id, const char* value) {
  if (g_host_calls != nullptr)
    g_host_calls->push_back(std::string(device) + "/" + signal_id + "=" + value);
  return 0;
}

std::string set_point(const std::string& value) {
  return R"({"msgid":"SET_POINT","cmdid":"c","json":{"fsuid":"FSU-ID-1","Devid":"FSU-0001",)"
         R"("tsemaphore":[{"id":"A1","setupval":")" +
         value + R"("}]}})";
}

void arrive(Session& s, const std::string& topic, const std::string& payload) {
  s.events().message_arrived(topic.c_str(), static_cast<int>(topic.size()), payload.data(),
                             static_cast<int>(payload.size()));
}

class SessionDownlinkTest : public SessionStateTest {
 protected:
  void SetUp() override {
    SessionStateTest::SetUp();
    std::strcpy(APP_PAR.FSUID, "FSU-ID-1");
    g_host_calls = &host_calls;
    SU_SetCallProc_RC(record_host_call);
  }
  void TearDown() override {
    SU_SetCallProc_RC(nullptr);
    g_host_calls = nullptr;
    SessionStateTest::TearDown();
  }
  std::vector<std::string> topics() const {
    std::vector<std::string> t;
    for (const auto& p : published) t.push_back(p.topic);
    return t;
  }
  std::vector<std::string> host_calls;
};

// The library's thread only queues: the host's callback and the acknowledgment come from
// the session thread, in arrival order.
TEST_F(SessionDownlinkTest, ArrivedCommandsAreServedOnTheSessionThreadInArrivalOrder) {
  pass(2);  // connected, first upload made
  published.clear();
  arrive(*session, "$creq/u1", set_point("1"));
  arrive(*session, "$creq/u2", set_point("2"));
  EXPECT_TRUE(published.empty());
  EXPECT_TRUE(host_calls.empty());
  session->serve_downlinks();
  EXPECT_THAT(host_calls, ElementsAre("FSU-0001/A1=1", "FSU-0001/A1=2"));
  EXPECT_THAT(topics(), ElementsAre("$crsp/u1", "$crsp/u2"));
  EXPECT_THAT(published[0].payload, HasSubstr("SET_POINT_ACK"));
  EXPECT_THAT(
      run_log(),
      HasSubstr("Callback:  message received on topic $creq/u1 is {\"msgid\":\"SET_POINT\""));
  // A command queued just before a pass is served by that pass.
  arrive(*session, "$creq/u3", set_point("3"));
  pass();
  EXPECT_THAT(topics(), ElementsAre("$crsp/u1", "$crsp/u2", "$crsp/u3"));
}

// Past the queue's room a command is answered as refused (every result 0, nothing run),
// past the refusals' room too it is dropped; each way logged, answers in arrival order.
TEST_F(SessionDownlinkTest, WhatFindsNoRoomIsAnsweredAsRefusedAndOnlyPastBothBoundsDropped) {
  using fsulink::mqtt::downlink_cost;
  const std::string topic = "$creq/u0";
  const std::string record = *fsulink::messages::refusal_payload(
      topic, set_point("1").data(), static_cast<int>(set_point("1").size()));
  restart({3 * downlink_cost(topic.size(), set_point("1").size()),
           2 * downlink_cost(topic.size(), record.size())});
  pass(2);
  published.clear();
  for (int i = 0; i < 6; ++i) arrive(*session, "$creq/u" + std::to_string(i), set_point("1"));
  arrive(*session, "$creq/u6", "not json");
  EXPECT_THAT(run_log(),
              HasSubstr("message on $creq/u3 (122 bytes) kept to be answered as refused"));
  EXPECT_THAT(run_log(), HasSubstr("and refusals full"));
  EXPECT_THAT(run_log(), HasSubstr("message on $creq/u5 dropped (122 bytes)"));
  EXPECT_THAT(run_log(), HasSubstr("message on $creq/u6 dropped (8 bytes): it has no answer"));
  session->serve_downlinks();
  EXPECT_EQ(host_calls.size(), 3u);
  EXPECT_THAT(topics(), ElementsAre("$crsp/u0", "$crsp/u1", "$crsp/u2", "$crsp/u3", "$crsp/u4"));
  EXPECT_THAT(published[2].payload, HasSubstr(R"("result": 1)"));
  EXPECT_THAT(published[3].payload, HasSubstr(R"("result": 0)"));
  EXPECT_THAT(run_log(), HasSubstr("command refused, no item set: the downlink queue was full"));
  // One message larger than the whole bound, on an empty queue, is no "queue full".
  arrive(*session, "$creq/big", set_point(std::string(600, '7')));
  EXPECT_THAT(run_log(),
              HasSubstr("message on $creq/big (721 bytes) larger than the downlink queue"));
  session->serve_downlinks();
  EXPECT_EQ(host_calls.size(), 3u);
  EXPECT_EQ(topics().back(), "$crsp/big");
}

// An upload of several frames (the production upload, through the session's client),
// with commands arriving while the first is sent: they are answered before the second
// frame goes out.
TEST_F(SessionDownlinkTest, CommandsQueuedDuringAMultiFrameUploadAreServedBetweenItsFrames) {
  for (int d = 0; d < 40; ++d) {
    for (int i = 0; i < 80; ++i) {
      SU_UPDATE_SIGNAL_INFO(("DEV-" + std::to_string(d)).c_str(), ("S" + std::to_string(i)).c_str(),
                            SIG_TYPE_FLOAT, SIG_KIND_DEC3, "20.5");
    }
  }
  int frames_sent = 0;
  script.after_publish = [&](const ScriptedPublish& p) {
    if (p.topic == "$dp" && ++frames_sent == 1) {
      arrive(*session, "$creq/during-1", set_point("7"));
      arrive(*session, "$creq/during-2", set_point("8"));
    }
  };
  pass(2);
  const std::vector<std::string> t = topics();
  ASSERT_GE(t.size(), 5u);
  EXPECT_THAT(std::vector<std::string>(t.begin(), t.begin() + 4),
              ElementsAre("$dp", "$crsp/during-1", "$crsp/during-2", "$dp"));
  EXPECT_EQ(std::count(t.begin(), t.end(), "$dp"), static_cast<long>(t.size()) - 2);
  EXPECT_THAT(host_calls, ElementsAre("FSU-0001/A1=7", "FSU-0001/A1=8"));
}

// A host reaches the session only through the global record: its uplinks go out through
// the session's own client and answer with the publish result.
TEST_F(SessionDownlinkTest, HostUplinkOnTheGlobalRecordGoesThroughTheSessionsClient) {
  auto change_upload = [] {
    return DEV_property_upload_ALL_Change("FSU-0001", &mqtt_options, &mqtt_options.mqtt_socket, 1,
                                          "ctiot/host/up", su_mqtt_publish_topic);
  };
  EXPECT_EQ(change_upload(), -3);  // no client yet: nothing sent
  EXPECT_TRUE(published.empty());
  pass(2);
  published.clear();
  EXPECT_EQ(change_upload(), 0);
  ASSERT_THAT(topics(), ElementsAre("ctiot/host/up"));
  EXPECT_EQ(published[0].client, 1);
  EXPECT_THAT(published[0].payload, HasSubstr("\"A1\""));

  script.publish_rc = 7;  // the library refuses it
  EXPECT_EQ(change_upload(), 7);
  script.publish_rc = 0;
  EXPECT_EQ(state(), MQ_STATE_RECONNECT);
  EXPECT_EQ(mqtt_options.mqtt_socket, MQ_STATE_DISCONNECTED);  // the global's word is not used
  EXPECT_EQ(change_upload(), -3);
  pass();  // reconnects with client 2
  EXPECT_EQ(change_upload(), 0);
  EXPECT_EQ(published.back().client, 2);
  session.reset();  // no session: nothing to publish through
  EXPECT_EQ(change_upload(), -3);
}

std::vector<int>* g_rc_in_callback = nullptr;

int upload_from_callback(const char*, const char*, const char*) {
  g_rc_in_callback->push_back(
      DEV_property_upload_ALL_Change("FSU-0001", &mqtt_options, &mqtt_options.mqtt_socket, 1,
                                     "ctiot/host/in-callback", su_mqtt_publish_topic));
  return 0;
}

// The callback runs on the session thread under the session mutex; an uplink sent from
// inside it takes the mutex again rather than wait for itself until it gives up.
TEST_F(SessionDownlinkTest, HostUplinkFromInsideTheSetPointCallbackGoesOutAtOnce) {
  std::vector<int> rcs;
  g_rc_in_callback = &rcs;
  SU_SetCallProc_RC(upload_from_callback);
  pass(2);
  published.clear();
  arrive(*session, "$creq/u1", set_point("1"));
  session->serve_downlinks();
  EXPECT_THAT(rcs, ElementsAre(0));
  EXPECT_THAT(topics(), ElementsAre("ctiot/host/in-callback", "$crsp/u1"));
  g_rc_in_callback = nullptr;
}

// Text from the cloud reaches the run log escaped: a line break in a topic or payload
// cannot begin a forged entry.
TEST_F(SessionDownlinkTest, ArrivalEntryEscapesControlCharactersOfTopicAndPayload) {
  pass(2);
  arrive(*session, "$creq/u1\r\n[forged topic]", "{}\n[2026-01-01 00:00:00 forged]\t");
  const std::string log = run_log();
  EXPECT_THAT(log, HasSubstr("Callback:  message received on topic $creq/u1\\r\\n[forged topic] "
                             "is {}\\n[2026-01-01 00:00:00 forged]\\t."));
  EXPECT_THAT(log, Not(HasSubstr("\n[forged topic]")));
  EXPECT_THAT(log, Not(HasSubstr("\n[2026-01-01 00:00:00 forged]")));
}

// The topic is served with its whole length: a command UUID that holds a zero byte is
// refused, not cut at the zero byte and executed.
TEST_F(SessionDownlinkTest, TopicWithAZeroByteInsideIsRefused) {
  pass(2);
  published.clear();
  arrive(*session, std::string("$creq/u9\0x", 10), set_point("9"));
  arrive(*session, "$creq/u10", set_point("10"));
  session->serve_downlinks();
  EXPECT_THAT(host_calls, ElementsAre("FSU-0001/A1=10"));
  EXPECT_THAT(topics(), ElementsAre("$crsp/u10"));
}

}  // namespace
