// A host thread sending ctiot uplinks on the global record, the only session record it
// can reach, while the session thread uploads the registry in several frames, against a
// real Mosquitto. The session's client is Paho's, watched on its way: every publish of
// either thread is written to one ordered log, so a host message that went out between
// two frames of an upload would show there.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "mqtt/paho_client.h"
#include "mqtt/session.h"
#include "mqtt/session_state_word.h"
#include "platform/clock.h"
#include "support/manual_clock.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"
#include "support/scripted_client.h"
#include "support/temp_root.h"

using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;
using fsulink::testing::BrokerScript;
using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;
using fsulink::testing::ScriptedPublish;

namespace {

using namespace std::chrono_literals;

constexpr char kHostTopic[] = "ctiot/upload/host/DEV-0/property/upload";

// The host thread, and a result to give its next publish instead of sending it.
struct HostRefusal {
  std::mutex mutex;
  std::thread::id host;
  int next = 0;
};

int host_change_upload() {
  return DEV_property_upload_ALL_Change("DEV-0", &mqtt_options, &mqtt_options.mqtt_socket, 1,
                                        kHostTopic, su_mqtt_publish_topic);
}

class HostUplinkConcurrencyTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    // Enough signals for an upload of several frames.
    for (int d = 0; d < 40; ++d) {
      for (int s = 0; s < 80; ++s) {
        SU_UPDATE_SIGNAL_INFO(("DEV-" + std::to_string(d)).c_str(),
                              ("S" + std::to_string(s)).c_str(), SIG_TYPE_FLOAT, SIG_KIND_DEC3,
                              "20.5");
      }
    }
    MQTT_OPTIONS launched = mqtt_options;
    std::snprintf(launched.server_uri, sizeof launched.server_uri, "%s", broker.uri().c_str());
    std::snprintf(launched.client_id, sizeof launched.client_id, "fsu-host-uplinks");
    std::snprintf(launched.dev_id, sizeof launched.dev_id, "DEV-0");
    mqtt_options.upload_cyc_time_sec = 60;
    // Paho's client, with every publish logged in the order it happened.
    script.wrapped = &fsulink::mqtt::paho_client_factory();
    script.publish_answer = [this](const ScriptedPublish& call) { return refused(call); };
    session = std::make_unique<Session>(launched, SessionDeps{clock, factory});
  }
  void TearDown() override { session.reset(); }

  // A pass of the session thread, a period later, so each connected pass uploads.
  void pass() {
    clock.advance(61s);
    session->tick();
  }
  bool connected() {
    return fsulink::mqtt::load_state(&session->record().mqtt_socket) == MQ_STATE_CONNECTED;
  }
  bool pass_until_connected(bool wanted) {
    for (int i = 0; i < 200 && connected() != wanted; ++i) {
      pass();
      std::this_thread::sleep_for(20ms);
    }
    return connected() == wanted;
  }
  std::vector<ScriptedPublish> sent() { return script.calls_so_far(); }
  int refused(const ScriptedPublish& call) {
    std::lock_guard<std::mutex> lock(refusal.mutex);
    if (call.thread != refusal.host || refusal.next == 0) return 0;
    const int rc = refusal.next;
    refusal.next = 0;
    return rc;
  }
  void note_host_thread(int refuse_next) {
    std::lock_guard<std::mutex> lock(refusal.mutex);
    refusal.host = std::this_thread::get_id();
    refusal.next = refuse_next;
  }

  MosquittoBroker broker;
  fsulink::testing::ManualClock clock{1700000000};
  HostRefusal refusal;
  BrokerScript script{clock};
  fsulink::testing::ScriptedFactory factory{script};
  std::unique_ptr<Session> session;
};

TEST_F(HostUplinkConcurrencyTest, HostUplinksArriveAndNeverGoOutBetweenTheFramesOfAnUpload) {
  MqttTestClient cloud(broker.uri(), "cloud");
  ASSERT_TRUE(cloud.subscribe(kHostTopic));
  ASSERT_TRUE(pass_until_connected(true));

  std::atomic<bool> stop{false};
  std::vector<int> results;
  std::thread host([&] {
    note_host_thread(0);
    while (!stop) {
      results.push_back(host_change_upload());
      std::this_thread::sleep_for(1ms);
    }
  });
  const std::thread::id session_thread = std::this_thread::get_id();
  std::vector<std::pair<size_t, size_t>> passes;  // the log's extent of each pass
  for (int i = 0; i < 40; ++i) {
    const size_t before = sent().size();
    pass();
    passes.emplace_back(before, sent().size());
    // The session thread rests between passes, as it does for most of each second.
    std::this_thread::sleep_for(20ms);
  }
  stop = true;
  host.join();

  const std::vector<ScriptedPublish> log = sent();
  EXPECT_EQ(script.overlapping_publishes.load(), 0);
  size_t frames = 0;
  size_t host_accepted = 0;
  for (const ScriptedPublish& s : log) {
    if (s.thread != session_thread) host_accepted += s.rc == 0 ? 1 : 0;
  }
  for (const auto& [begin, end] : passes) {
    // Within one pass the upload's frames are the session's "$dp" publishes; from its
    // first frame to its last, nothing of the host's.
    size_t first = end;
    size_t last = begin;
    for (size_t k = begin; k < end; ++k) {
      if (log[k].topic != "$dp" || log[k].thread != session_thread) continue;
      first = std::min(first, k);
      last = k;
    }
    if (first == end) continue;
    frames += 1;
    for (size_t k = first; k <= last; ++k) {
      EXPECT_EQ(log[k].topic, "$dp") << "entry " << k << " inside an upload";
    }
    EXPECT_GT(last, first) << "an upload of one frame proves nothing";
  }
  EXPECT_EQ(frames, passes.size());
  ASSERT_GT(host_accepted, 10u);
  // Every call's result is its publish's; each accepted message arrives.
  size_t zeros = 0;
  for (int rc : results) {
    EXPECT_EQ(rc, 0);
    zeros += rc == 0 ? 1 : 0;
  }
  EXPECT_EQ(zeros, host_accepted);
  size_t arrived = 0;
  while (arrived < host_accepted && cloud.wait_message_on(kHostTopic, 20000)) ++arrived;
  EXPECT_EQ(arrived, host_accepted);
}

TEST_F(HostUplinkConcurrencyTest, ResultIsThePublishResultAndADisconnectedSessionFailsCleanly) {
  EXPECT_EQ(host_change_upload(), -3);  // before the first connect
  MqttTestClient cloud(broker.uri(), "cloud");
  ASSERT_TRUE(cloud.subscribe(kHostTopic));
  ASSERT_TRUE(pass_until_connected(true));

  std::thread host([&] {
    note_host_thread(-7);
    // Refused by the library: its code, and the session reconnects at its next pass.
    EXPECT_EQ(host_change_upload(), -7);
    EXPECT_EQ(fsulink::mqtt::load_state(&session->record().mqtt_socket), MQ_STATE_RECONNECT);
    EXPECT_EQ(host_change_upload(), -3);
  });
  host.join();
  ASSERT_TRUE(pass_until_connected(true));
  EXPECT_EQ(host_change_upload(), 0);
  EXPECT_TRUE(cloud.wait_message_on(kHostTopic, 20000).has_value());

  broker.stop();
  ASSERT_TRUE(pass_until_connected(false));
  const size_t before = sent().size();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(host_change_upload(), -3);
    pass();  // reconnect attempts meanwhile
  }
  for (size_t k = before; k < sent().size(); ++k) EXPECT_NE(sent()[k].topic, kHostTopic);
}

}  // namespace
