// With the history on, a frame leaves the unit's keeping only once the broker has it: a
// broker that takes a frame and loses the link before its PUBACK gets the frame again
// after the reconnect, a live upload's frame and a kept one alike.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "mqtt/paho_client.h"
#include "mqtt/session.h"
#include "mqtt/session_state_word.h"
#include "platform/clock.h"
#include "records/health_counters.h"
#include "records/link_options.h"
#include "support/scripted_broker.h"
#include "support/temp_root.h"

using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;
using fsulink::testing::BrokerMessage;
using fsulink::testing::ScriptedBroker;

namespace {

using namespace std::chrono_literals;

constexpr const char kFsuId[] = "FSU-DELIVERY-1";

void set_value(int v) {
  SU_UPDATE_SIGNAL_INFO(kFsuId, "A1", SIG_TYPE_INT, SIG_KIND_DEC3, std::to_string(v).c_str());
}

std::vector<std::string> frames_with(ScriptedBroker& broker, const std::string& value) {
  std::vector<std::string> out;
  for (const BrokerMessage& m : broker.received()) {
    if (m.topic == "$dp" && m.payload.find("\\\"Value\\\": \\\"" + value) != std::string::npos) {
      out.push_back(m.payload);
    }
  }
  return out;
}

class HistoryDeliveryTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    fsulink::records::LinkOptions options;
    options.history_minutes = 60;
    fsulink::records::store_link_options(options);
    std::snprintf(APP_PAR.FSUID, sizeof APP_PAR.FSUID, "%s", kFsuId);
    set_value(7001);
    mqtt_options.upload_cyc_time_sec = 600;
  }
  void TearDown() override {
    stop = true;
    if (loop.joinable()) loop.join();
    session.reset();
    fsulink::records::store_link_options({});
  }
  void start(const std::string& uri) {
    MQTT_OPTIONS launched = mqtt_options;
    std::snprintf(launched.server_uri, sizeof launched.server_uri, "%s", uri.c_str());
    std::snprintf(launched.client_id, sizeof launched.client_id, "fsu-delivery");
    std::snprintf(launched.dev_id, sizeof launched.dev_id, "%s", kFsuId);
    session = std::make_unique<Session>(
        launched,
        SessionDeps{fsulink::platform::system_clock(), fsulink::mqtt::paho_client_factory()});
    loop = std::thread([this] {
      int64_t next = 0;  // a pass at once
      while (!stop) session->run_once(next);
    });
  }
  bool wait_for(const std::function<bool()>& cond) {
    for (int i = 0; i < 600 && !cond(); ++i) std::this_thread::sleep_for(50ms);
    return cond();
  }

  std::unique_ptr<Session> session;
  std::atomic<bool> stop{false};
  std::thread loop;
};

TEST_F(HistoryDeliveryTest, AFrameWhoseLinkDroppedBeforeItsPubackArrivesAgain) {
  ScriptedBroker broker;
  broker.withhold_pubacks(true);
  start(broker.uri());
  // The live upload of the first link: taken by the broker, never acknowledged.
  ASSERT_TRUE(wait_for([&] { return frames_with(broker, "7001").size() == 1; }));
  set_value(7002);
  broker.drop_client();
  // After the reconnect the frame is kept and replayed, after the new live upload; the
  // broker takes it and drops the link again before its PUBACK.
  ASSERT_TRUE(broker.wait_connects(2, 30s));
  ASSERT_TRUE(wait_for([&] { return frames_with(broker, "7001").size() == 2; }));
  broker.withhold_pubacks(false);
  broker.drop_client();
  ASSERT_TRUE(broker.wait_connects(3, 30s));
  ASSERT_TRUE(wait_for([&] { return frames_with(broker, "7001").size() == 3; }));
  // Acknowledged at last: it leaves the store and does not come again.
  ASSERT_TRUE(wait_for([] {
    return fsulink::records::health_values()[static_cast<size_t>(
               fsulink::records::Health::history_snapshots_stored)] == 0;
  }));
  std::this_thread::sleep_for(1500ms);
  const std::vector<std::string> seen = frames_with(broker, "7001");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], seen[0]);  // the same frame, its "Time" included
  EXPECT_EQ(seen[2], seen[0]);
  EXPECT_THAT(temp_root.read("/tmp/mqtt_run.log"), ::testing::HasSubstr("frames in flight kept"));
}

}  // namespace
