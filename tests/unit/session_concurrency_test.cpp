// The session loop against the library's callback thread and a host thread: losses
// reported and commands queued at any moment, and a host thread publishing on the global
// record (which reaches the session's client), while the loop keeps serving the queue
// and tearing clients down and making new ones.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "fsulink.h"
#include "mqtt/session.h"
#include "mqtt/session_state_word.h"
#include "platform/clock.h"
#include "support/manual_clock.h"
#include "support/scripted_client.h"
#include "support/temp_root.h"
#include "support/wait_until.h"

using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;

namespace {

fsulink::mqtt::ClientEvents& session_events(Session& s) { return s.events(); }

class SessionConcurrencyTest : public fsulink::testing::TempRootTest {};

TEST_F(SessionConcurrencyTest, CallbacksNeverReachAClientThatTheLoopDestroyed) {
  fsulink::testing::ManualClock clock;
  fsulink::testing::BrokerScript script{clock};
  // A publish takes a while: a loss may be reported right after the state was read, and
  // the client must survive until the publish is done with it.
  script.publish_delay = std::chrono::microseconds(500);
  fsulink::testing::ScriptedFactory factory{script};
  MQTT_OPTIONS launched = mqtt_options;
  std::strcpy(launched.server_uri, "tcp://127.0.0.1:1");
  mqtt_options.upload_cyc_time_sec = 60;
  Session session(launched, SessionDeps{clock, factory});
  MQTT_OPTIONS* context = &session.record();

  std::atomic<bool> stop{false};
  std::strcpy(APP_PAR.FSUID, "F");
  const std::string command =
      R"({"msgid":"SET_POINT","json":{"fsuid":"F","Devid":"D","tsemaphore":[{"id":"S","setupval":"1"}]}})";
  std::atomic<int> queued{0};
  std::thread arrivals([&] {
    // The library's thread: it only copies into the queue, whatever the loop is doing.
    while (!stop) {
      session_events(session).message_arrived("$creq/u", 7, command.data(),
                                              static_cast<int>(command.size()));
      queued.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::thread downlink([&] {
    // A host thread publishing on the only record it can reach.
    while (!stop) {
      su_mqtt_publish_topic(&mqtt_options, &mqtt_options.mqtt_socket, 1, "$crsp/cmduuid", "x", 1);
      SC_SET_FG();
      std::this_thread::yield();
    }
  });
  std::thread losses([&] {
    while (!stop) {
      su_mqtt_connectionLost(context, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  // The library's thread is delivering before the loop starts, so the two meet.
  EXPECT_TRUE(fsulink::testing::wait_until([&] { return queued.load() > 0; }));
  for (int i = 0; i < 2000; ++i) {
    clock.advance(std::chrono::seconds(1));
    session.tick();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  stop = true;
  downlink.join();
  losses.join();
  arrivals.join();
  session.serve_downlinks();
  EXPECT_GT(queued.load(), 0);
  EXPECT_EQ(script.publishes_on_destroyed.load(), 0);
  EXPECT_GT(script.published.size(), 0u);
}

}  // namespace
