// Kept snapshots outlast the host: a host keeping snapshots in a history directory through
// an outage is killed (SIGKILL, as a power cut ends it); a new host on the same directory
// takes them back and replays each, once, in order, after its first connect.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "mqtt/paho_client.h"
#include "mqtt/session.h"
#include "mqtt/session_state_word.h"
#include "records/health_counters.h"
#include "records/link_options.h"
#include "support/manual_clock.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"
#include "support/temp_root.h"

using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;

namespace {

using namespace std::chrono_literals;

constexpr const char kFsuId[] = "FSU-RESTART-1";
constexpr int64_t kStart = 1800000000;
constexpr int kKept = 5;

void set_value(int v) {
  SU_UPDATE_SIGNAL_INFO(kFsuId, "A1", SIG_TYPE_INT, SIG_KIND_DEC3, std::to_string(v).c_str());
}

// Returns the four characters after the escaped key as a number, so each value these tests set has
// exactly four digits: 8101 is read back as 8101. A frame without the key gives -1, which then
// fails the comparison of the whole list.
int value_in(const std::string& frame) {
  const std::string key = "\\\"Value\\\": \\\"";
  const size_t at = frame.find(key);
  return at == std::string::npos ? -1 : std::stoi(frame.substr(at + key.size(), 4));
}

// A broker that is never there: every connect attempt finds no client.
class NoBroker final : public fsulink::mqtt::ClientFactory {
 public:
  std::unique_ptr<fsulink::mqtt::MqttClient> create(const std::string&,
                                                    const std::string&) override {
    return nullptr;
  }
};

class HistoryRestartTest : public fsulink::testing::TempRootTest {
 protected:
  // The options must be stored before a Session is built. Both hosts work from this one setup, the
  // child through the memory it inherits at the fork, so both use the same directory.
  void SetUp() override {
    dir = temp_root.root() + "/history";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    fsulink::records::LinkOptions options;
    options.history_minutes = 60;
    options.history_dir = dir;
    fsulink::records::store_link_options(options);
    std::snprintf(APP_PAR.FSUID, sizeof APP_PAR.FSUID, "%s", kFsuId);
    mqtt_options.upload_cyc_time_sec = 60;
  }
  void TearDown() override { fsulink::records::store_link_options({}); }

  MQTT_OPTIONS launched(const std::string& uri) const {
    MQTT_OPTIONS l = mqtt_options;
    std::snprintf(l.server_uri, sizeof l.server_uri, "%s", uri.c_str());
    std::snprintf(l.client_id, sizeof l.client_id, "fsu-restart");
    std::snprintf(l.dev_id, sizeof l.dev_id, "%s", kFsuId);
    return l;
  }

  // The first host: offline for kKept upload periods, each kept, then it waits to be killed.
  [[noreturn]] void first_host(int ready_fd) {
    // Uploads come 61 s apart against a period of 60 s, so each tick finds one due: the ticks run
    // at kStart, +61, +122, +183 and +244 with values 8101 to 8105, and the clock ends at +305.
    fsulink::testing::ManualClock clock(kStart);
    NoBroker none;
    Session session(launched("tcp://127.0.0.1:1"), SessionDeps{clock, none});
    for (int k = 1; k <= kKept; ++k) {
      set_value(8100 + k);
      session.tick();
      clock.advance(61s);
    }
    // Written only after the last tick, so the parent cannot kill this process before all the
    // snapshots are kept.
    const char done = 'k';
    (void)!::write(ready_fd, &done, 1);
    // Never returning keeps the Session's destructor from running, so nothing is tidied up or
    // flushed by an orderly shutdown.
    for (;;) ::pause();
  }

  std::string dir;
};

TEST_F(HistoryRestartTest, ANewHostReplaysEverySnapshotTheKilledOneKeptOnceEachInOrder) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // Empties the stdio buffers so that the child does not inherit pending output and print it a
  // second time.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) first_host(ready[1]);
  ::close(ready[1]);
  char done = 0;
  // With the parent's own write end closed, a child that dies early gives end of file here (a
  // result of 0) instead of blocking the read for good.
  const bool kept = ::read(ready[0], &done, 1) == 1;
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked only after the kill and the wait, so a failure leaves no child process behind.
  ASSERT_TRUE(kept);
  ASSERT_TRUE(WIFSIGNALED(status));

  fsulink::testing::MosquittoBroker broker;
  fsulink::testing::MqttTestClient cloud(broker.uri(), "cloud");
  // Subscribed before the new session first ticks, so the live frame cannot be missed.
  ASSERT_TRUE(cloud.subscribe("$dp"));
  set_value(8200);
  // 5 * 61 + 30 = 335 s after kStart, later than the 305 s the first host's clock reached, so time
  // does not run backwards between the hosts.
  fsulink::testing::ManualClock clock(kStart + kKept * 61 + 30);
  Session session(launched(broker.uri()), SessionDeps{clock, fsulink::mqtt::paho_client_factory()});
  // Read before any tick: the constructor alone has to take the snapshots back.
  EXPECT_EQ(fsulink::records::health_values()[static_cast<size_t>(
                fsulink::records::Health::history_snapshots_stored)],
            kKept);
  std::vector<int> values;
  for (int i = 0; i < 400 && values.size() < kKept + 1u; ++i) {
    clock.advance(200ms);
    session.tick();
    session.replay_history();
    while (auto m = cloud.wait_message(20)) values.push_back(value_in(m->payload));
  }
  while (auto m = cloud.wait_message(500)) values.push_back(value_in(m->payload));
  // The live value leads, and the exact list also fails on a lost, repeated or reordered snapshot.
  EXPECT_THAT(values, ::testing::ElementsAre(8200, 8101, 8102, 8103, 8104, 8105));
  // Each file goes once the broker has its snapshot.
  auto files = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
    return n;
  };
  // Waits up to 1500 * 20 ms, about 30 s of real time, and ends as soon as the directory is empty.
  for (int i = 0; i < 1500 && files() > 0; ++i) {
    std::this_thread::sleep_for(20ms);
    clock.advance(200ms);
    session.tick();
  }
  EXPECT_EQ(files(), 0u);
  EXPECT_THAT(temp_root.read("/tmp/mqtt_run.log"),
              ::testing::HasSubstr("5 stored snapshot(s) taken back from"));
}

}  // namespace
