// The AC-monitor profile beside the plug-in's own threads: its parameters replace the
// broker settings while the launcher's readers read them, and its report walks the
// registry while host threads feed it. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "records/exported_records.h"
#include "support/temp_root.h"

using fsulink::testing::TempRootTest;

namespace {

// The main thread makes 40 calls in each test; the host threads make ten times as many updates.
constexpr int kRounds = 40;

// Touches no shared data, so a race reported by ThreadSanitizer does not come from this stub. A
// null or empty payload gives 1.
int count_publish(MQTT_OPTIONS* /*session*/, int* /*state*/, int /*qos*/, const char* /*topic*/,
                  const char* payload, int length) {
  return payload != nullptr && length > 0 ? 0 : 1;
}

}  // namespace

class AcMonitorConcurrency : public TempRootTest {};

// One thread reads the broker settings in a loop while the main thread replaces them. Only the
// value before and the value from the file may turn up; a mixture of the two would be a torn read.
TEST_F(AcMonitorConcurrency, BrokerReadersSeeOnlyWholeValues) {
  temp_root.write("/etc/AC_MONITOR_PAR", "MQTTIP=10.20.30.40\nMQTTPORT=1883\n");
  fsulink::records::set_broker("mqtt.before.example", 6002);
  std::atomic<bool> done{false};
  // Only the reader thread touches the two sets until join(), so they need no lock.
  std::set<std::string> names;
  std::set<int> ports;
  std::thread reader([&] {
    while (!done.load()) {
      names.insert(fsulink::records::broker_name());
      ports.insert(fsulink::records::broker_port());
      (void)fsulink::records::ac_monitor_params();
    }
  });
  testing::internal::CaptureStdout();
  for (int i = 0; i < kRounds; ++i) AC_MONITOR_PAR_INIT();
  testing::internal::GetCapturedStdout();
  // Must come before join(), since the reader loops until it sees the flag.
  done = true;
  reader.join();
  for (const std::string& n : names) {
    EXPECT_TRUE(n == "mqtt.before.example" || n == "10.20.30.40") << n;
  }
  for (int p : ports) EXPECT_TRUE(p == 6002 || p == 1883) << p;
}

TEST_F(AcMonitorConcurrency, ReportsWhileHostsFeedTheRegistry) {
  std::vector<std::thread> hosts;
  hosts.reserve(3);
  for (int h = 0; h < 3; ++h) {
    hosts.emplace_back([h] {
      // Each thread feeds a device of its own: 160, 9991 and 9992.
      const std::string dev = (h == 0 ? "16" : "999") + std::to_string(h);
      for (int round = 0; round < 10 * kRounds; ++round) {
        // The 400 rounds go over 20 signal ids, so the first 20 use new ids and the rest repeat
        // them: rounds 7 and 27 both give 041617001.
        const std::string sig = "04161" + std::to_string(round % 20) + "001";
        SU_UPDATE_SIGNAL_INFO(dev.c_str(), sig.c_str(), SIG_TYPE_STRING, SIG_KIND_DEC3,
                              ("value " + std::to_string(round)).c_str());
      }
    });
  }
  testing::internal::CaptureStdout();
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(AC_MONITOR_DATA_REPORT(nullptr, nullptr, 1, "ac/report", count_publish), 0);
  }
  testing::internal::GetCapturedStdout();
  for (std::thread& t : hosts) t.join();
}
