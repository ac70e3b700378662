// Host threads feed values while change uploads run on another host thread, as a host
// may call them; run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fsulink.h"
#include "support/reply_probe.h"
#include "support/temp_root.h"
#include "support/uplink_probe.h"

using fsulink::messages::JsonPtr;
using fsulink::testing::get;
using fsulink::testing::ids_of;
using fsulink::testing::parsed;
using fsulink::testing::str;

namespace {

constexpr char kTopic[] = "ctiot/upload/biz/prod/GW/property/upload";

class ctiot_uplink_concurrency_test : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override { SU_SIGNAL_VALUE_SET("GW", "t1", SIG_TYPE_FLOAT, 4, "12.5"); }
  int change(su_mqtt_publish_fn publish) {
    return DEV_property_upload_ALL_Change("GW", &session, &session.mqtt_socket, 1, kTopic, publish);
  }
  MQTT_OPTIONS session{};
};

// Host threads keep creating and changing sub-device signals while change uploads run,
// one in three of them refused. Every sub-device signal must be reported by exactly one
// published message: none lost to a refusal or a race, none twice.
constexpr int kFeeders = 3;
constexpr int kSignalsPerFeeder = 150;
// Each feeder waits for an upload after this many new signals, so that uploads and
// intake interleave however the threads are scheduled.
constexpr int kFeedsPerUpload = 5;

std::atomic<int> g_calls{0};
std::map<std::pair<std::string, std::string>, int>* g_reported = nullptr;

int count_reported(MQTT_OPTIONS*, int*, int, const char*, const char* payload, int length) {
  if (g_calls.fetch_add(1) % 3 == 2) return -3;
  JsonPtr msg = parsed(std::string(payload, static_cast<size_t>(length)));
  json_object* subs = get(msg.get(), "subDeviceList");
  for (size_t i = 0; subs != nullptr && i < json_object_array_length(subs); ++i) {
    json_object* sub = json_object_array_get_idx(subs, i);
    for (const std::string& id : ids_of(get(sub, "properties"))) {
      ++(*g_reported)[{str(sub, "subDeviceId"), id}];
    }
  }
  return 0;
}

TEST_F(ctiot_uplink_concurrency_test, EveryNewSignalIsReportedExactlyOnceWhileHostsFeed) {
  std::map<std::pair<std::string, std::string>, int> reported;
  g_reported = &reported;
  std::atomic<bool> feeding{true};
  std::atomic<int> uploads{0};
  std::vector<std::thread> feeders;
  feeders.reserve(kFeeders);
  for (int f = 0; f < kFeeders; ++f) {
    feeders.emplace_back([f, &uploads] {
      const std::string dev = "F" + std::to_string(f);
      for (int k = 0; k < kSignalsPerFeeder; ++k) {
        if (k % kFeedsPerUpload == 0) {
          const int seen = uploads.load();
          while (uploads.load() == seen) std::this_thread::yield();
        }
        const std::string sig = "s" + std::to_string(k);
        SU_SIGNAL_VALUE_SET(dev.c_str(), sig.c_str(), SIG_TYPE_INT, 3,
                            std::to_string(k + 2).c_str());
        // Earlier signals keep changing; once reported they stay unreported.
        const std::string earlier = "s" + std::to_string(k / 2);
        SU_SIGNAL_VALUE_SET(dev.c_str(), earlier.c_str(), SIG_TYPE_INT, 3,
                            std::to_string(k + 1000).c_str());
      }
    });
  }
  std::thread uploader([&] {
    while (feeding.load()) {
      change(count_reported);
      uploads.fetch_add(1);
    }
  });
  for (std::thread& t : feeders) t.join();
  feeding.store(false);
  uploader.join();
  EXPECT_GE(g_calls.load(), kSignalsPerFeeder / kFeedsPerUpload);
  // One published upload after the feeders stopped reports what is still pending.
  g_calls.store(0);
  ASSERT_EQ(change(count_reported), 0);

  for (int f = 0; f < kFeeders; ++f) {
    for (int k = 0; k < kSignalsPerFeeder; ++k) {
      const std::pair<std::string, std::string> key{"F" + std::to_string(f),
                                                    "s" + std::to_string(k)};
      EXPECT_EQ(reported[key], 1) << key.first << " " << key.second;
    }
  }
  EXPECT_EQ(reported.size(), static_cast<size_t>(kFeeders * kSignalsPerFeeder));
  g_reported = nullptr;
}

}  // namespace
