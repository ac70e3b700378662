// The uplinks a host calls wait for the session mutex of the record they are handed, so
// their publish never overlaps the session's own; a mutex that does not come is given
// up on with a run-log entry instead of hanging the caller.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fsulink.h"
#include "messages/ctiot/uplink_edge.h"
#include "support/recorded_messages.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"
#include "support/uplink_probe.h"

using fsulink::messages::ctiot::hold_session;
using fsulink::testing::published;
using fsulink::testing::run_log_entries;
using fsulink::testing::scripted_publish;

namespace {

// Runs the exported uplinks against the fixture's session record while the tests lock or probe its
// mutex. publish_checking_mutex takes the place of the network and probes from inside the publish
// call, where the uplink should be holding the mutex. The waiting tests lock the mutex on the main
// thread and make the call on a second one. SessionHold is also driven directly, with a short
// limit, to reach the case where it gives up.
constexpr char kTopic[] = "ctiot/upload///GW/property/upload";

class UplinkEdgeTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override { SU_SIGNAL_VALUE_SET("GW", "n1", SIG_TYPE_INT, 3, "7"); }
  MQTT_OPTIONS session{};
};

// Global because su_mqtt_publish_fn is a plain function pointer and cannot capture test state.
std::atomic<bool> g_mutex_was_held{false};

// Records whether the caller held the session mutex while it published.
int publish_checking_mutex(MQTT_OPTIONS* session, int* state, int qos, const char* topic,
                           const char* payload, int length) {
  // trylock fails when any thread holds the mutex, the calling one included, as long as the mutex
  // is not recursive.
  g_mutex_was_held = pthread_mutex_trylock(&session->mutex) != 0;
  // A successful trylock has taken the mutex, so it must be given back or the probe itself would
  // block the next uplink.
  if (!g_mutex_was_held) pthread_mutex_unlock(&session->mutex);
  return scripted_publish(session, state, qos, topic, payload, length);
}

TEST_F(UplinkEdgeTest, EveryUplinkPublishesUnderTheSessionMutex) {
  using Uplink = int (*)(const char*, MQTT_OPTIONS*, int*, int, const char*, su_mqtt_publish_fn);
  // The replies and the event upload publish only when something is pending, so each gets its
  // control bit, read bit or event signal first.
  SET_param_flag_to_dev_list_AO("GW", "n1");
  GET_property_flag_to_dev_list(1, "GW", "n1");
  SU_SIGNAL_VALUE_SET("GW", "e1", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  const Uplink uplinks[] = {DEV_property_upload_ALL_Change,
                            DEV_property_upload_ALL,
                            DEV_property_upload_ALL_Reply,
                            DEV_property_set_Reply,
                            DEV_EVENT_upload_ALL,
                            DEV_ONLINE_Report,
                            DEV_NTP_Request,
                            DEV_ota_version_upload_ALL,
                            DEV_Config_Upload,
                            TEST_PUB};
  for (Uplink u : uplinks) {
    const size_t before = published().size();
    // Reset for each uplink, so that the result of the one before cannot stand in for it.
    g_mutex_was_held = false;
    u("GW", &session, &session.mqtt_socket, 1, kTopic, publish_checking_mutex);
    EXPECT_EQ(published().size(), before + 1);
    EXPECT_TRUE(g_mutex_was_held);
  }
  // Released afterwards.
  ASSERT_EQ(pthread_mutex_trylock(&session.mutex), 0);
  pthread_mutex_unlock(&session.mutex);
}

TEST_F(UplinkEdgeTest, HostCallWaitsWhileTheSessionHoldsItsMutex) {
  pthread_mutex_lock(&session.mutex);  // the session is uploading
  // Starts at 1 so that the final 0 can only come from the uplink's return.
  std::atomic<int> result{1};
  std::thread host([&] {
    result = DEV_property_upload_ALL_Change("GW", &session, &session.mqtt_socket, 1, kTopic,
                                            scripted_publish);
  });
  // Gives the host thread time to reach the mutex. The pause must stay shorter than the uplink's
  // own limit, or the call would give up and publish nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(published().empty());
  pthread_mutex_unlock(&session.mutex);
  host.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(published().size(), 1u);
}

TEST_F(UplinkEdgeTest, MutexThatDoesNotComeIsGivenUpOn) {
  pthread_mutex_lock(&session.mutex);
  std::thread other([&] {
    const fsulink::platform::MutexHold hold =
        hold_session(&session, "DEV_NTP_Request", std::chrono::milliseconds(50));
    EXPECT_FALSE(hold.held());
  });
  other.join();
  pthread_mutex_unlock(&session.mutex);
  ASSERT_FALSE(run_log_entries("mq pub info").empty());
  EXPECT_EQ(run_log_entries("mq pub info").back().text,
            "DEV_NTP_Request: session mutex not free within 50 ms, nothing published");

  const fsulink::platform::MutexHold free_now =
      hold_session(&session, "DEV_NTP_Request", std::chrono::milliseconds(50));
  EXPECT_TRUE(free_now.held());
  const fsulink::platform::MutexHold no_record = hold_session(nullptr, "DEV_NTP_Request");
  EXPECT_TRUE(no_record.held());
}

TEST_F(UplinkEdgeTest, WithoutASessionRecordTheUplinkStillReachesThePublishFunction) {
  EXPECT_EQ(DEV_property_upload_ALL_Change("GW", nullptr, nullptr, 1, kTopic, scripted_publish), 0);
  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0].session, nullptr);
  // The plug-in's own publish function refuses a missing session as not connected.
  EXPECT_EQ(DEV_property_upload_ALL("GW", nullptr, nullptr, 1, kTopic, su_mqtt_publish_topic), -3);
}

}  // namespace
