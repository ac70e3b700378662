// Measurements, not checks: disabled by default, run by hand with
//   session_figures_test --gtest_also_run_disabled_tests
// They print the round trip of set-point commands and the resident memory of a session
// that uploads 10,000 signals for a simulated hour. The round trip here is that of the
// test client (no TCP_NODELAY, completion polled in 100 ms steps); latency_figures_test
// measures it as a cloud should.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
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
#include "support/temp_root.h"

using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;
using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;

namespace {

constexpr const char kFsuId[] = "FSU-FIG-1";

long vm_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

int accept_set_point(const char*, const char*, const char*) { return 0; }

class SessionFigures : public fsulink::testing::TempRootTest {
 protected:
  std::unique_ptr<Session> make_session(fsulink::platform::Clock& clock, int period_sec) {
    std::strcpy(APP_PAR.FSUID, kFsuId);
    MQTT_OPTIONS launched = mqtt_options;
    std::snprintf(launched.server_uri, sizeof launched.server_uri, "%s", broker.uri().c_str());
    std::strcpy(launched.client_id, "fsu-figures");
    std::strcpy(launched.dev_id, "DEV-0");
    mqtt_options.upload_cyc_time_sec = period_sec;
    return std::make_unique<Session>(launched,
                                     SessionDeps{clock, fsulink::mqtt::paho_client_factory()});
  }
  static bool connected(Session& s) {
    return fsulink::mqtt::load_state(&s.record().mqtt_socket) == MQ_STATE_CONNECTED;
  }
  MosquittoBroker broker;
};

// The session thread as in production (real clock, a pass a second) while the cloud
// sends commands one after another.
TEST_F(SessionFigures, DISABLED_SetPointCommandToAcknowledgment) {
  SU_SetCallProc_RC(accept_set_point);
  for (int s = 0; s < 20; ++s) {
    SU_UPDATE_SIGNAL_INFO("DEV-0", ("S" + std::to_string(s)).c_str(), SIG_TYPE_INT, SIG_KIND_EVENT,
                          "1");
  }
  fsulink::platform::Clock& clock = fsulink::platform::system_clock();
  auto session = make_session(clock, 60);
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    int64_t next = 0;  // a pass at once
    while (!stop) session->run_once(next);
  });
  while (!connected(*session)) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  MqttTestClient cloud(broker.uri(), "cloud");
  ASSERT_TRUE(cloud.subscribe("$crsp/cmduuid"));
  const std::string command = std::string(R"({"msgid":"SET_POINT","cmdid":"c","json":{"fsuid":")") +
                              kFsuId +
                              R"(","Devid":"DEV-0","tsemaphore":[{"id":"S1","setupval":"5"}]}})";
  for (int qos : {0, 1}) {
    std::vector<double> ms;
    for (int i = 0; i < 100; ++i) {
      auto sent = std::chrono::steady_clock::now();
      ASSERT_TRUE(cloud.publish("$creq/cmduuid", command, qos));
      ASSERT_TRUE(cloud.wait_message_on("$crsp/cmduuid", 5000).has_value());
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
              .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "[figure] set-point command (cloud QoS %d) to acknowledgment, 100 commands: "
        "median %.2f ms, worst %.2f ms\n",
        qos, (ms[49] + ms[50]) / 2, ms.back());
  }
  stop = true;
  loop.join();
}

// An hour of passes on a fast clock: 10,000 signals in 100 devices, the host changing a
// tenth of them every second, uploads at the 60-second period.
TEST_F(SessionFigures, DISABLED_ResidentMemoryAfterAnHourOfUploads) {
  auto feed = [](int pass) {
    for (int d = 0; d < 100; ++d) {
      for (int s = 0; s < 100; ++s) {
        if (pass >= 0 && (s % 10) != pass % 10) continue;
        std::string dev = "DEV-" + std::to_string(d);
        std::string sig = "S" + std::to_string(s);
        std::string value = std::to_string(20.0 + (pass + s) % 50 / 10.0);
        SU_UPDATE_SIGNAL_INFO(dev.c_str(), sig.c_str(), SIG_TYPE_FLOAT, SIG_KIND_DEC3,
                              value.c_str());
      }
    }
  };
  feed(-1);
  fsulink::testing::ManualClock clock;
  auto session = make_session(clock, 60);
  MqttTestClient cloud(broker.uri(), "cloud");
  ASSERT_TRUE(cloud.subscribe("$dp"));
  size_t frames = 0;
  size_t frame_bytes = 0;
  auto pass = [&](int i) {
    clock.advance(std::chrono::seconds(1));
    session->tick();
    feed(i);
    while (auto m = cloud.wait_message(0)) {
      ++frames;
      frame_bytes += m->payload.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  for (int i = 0; i < 120; ++i) pass(i);  // connected, two uploads made
  ASSERT_TRUE(connected(*session));
  const long before = vm_rss_kib();
  for (int i = 120; i < 3600; ++i) {
    pass(i);
    if (i % 600 == 0) std::printf("[figure] pass %d: VmRSS %ld KiB\n", i, vm_rss_kib());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  while (auto m = cloud.wait_message(0)) {
    ++frames;
    frame_bytes += m->payload.size();
  }
  const long after = vm_rss_kib();
  std::printf("[figure] %zu frames received, %zu bytes\n", frames, frame_bytes);
  std::printf(
      "[figure] 10,000 signals, 3600 passes (60 uploads): VmRSS %ld KiB after 120 "
      "passes, %ld KiB after 3600 (%+ld KiB)\n",
      before, after, after - before);
  EXPECT_TRUE(connected(*session));
}

}  // namespace
