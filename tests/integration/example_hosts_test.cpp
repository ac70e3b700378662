// The C example hosts of examples/, built as the README tells an integrator to, against
// a real Mosquitto on loopback; this test is the cloud side. The minimal host runs a
// set-point command through its callback and shows its status line and health counters;
// the ctiot host's uplinks arrive on its topics. Each waits the real 30-second start-up
// wait once.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <json-c/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"
#include "support/program_output.h"
#include "support/target_program.h"
#include "support/temp_root.h"

extern char** environ;

using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;
using ::testing::HasSubstr;

namespace {

constexpr char kFsuId[] = "FSU-EX-1";
constexpr int kStartupWaitSec = 30;

// The example with this tree's emulator in front (none in a native tree).
std::vector<std::string> example_command(const std::string& program,
                                         const std::vector<std::string>& args) {
  std::vector<std::string> argv = fsulink::testing::emulator_words();
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A host started with its standard output in a file; killed and reaped however the test
// ends.
class HostProcess {
 public:
  HostProcess(const std::vector<std::string>& argv, const std::string& output) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~HostProcess() { stop(); }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The exit status once it has ended of its own within timeout_s, else -1.
  int wait_exit(int timeout_s) {
    for (int i = 0; i < timeout_s * 10 && pid_ > 0; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

std::optional<std::string> frame_text(const std::string& payload) {
  if (payload.size() < 3 || payload[0] != '\x03') return std::nullopt;
  const size_t length =
      (static_cast<unsigned char>(payload[1]) << 8) | static_cast<unsigned char>(payload[2]);
  if (length != payload.size() - 3) return std::nullopt;
  return payload.substr(3);
}

// The host's own lines (each uplink's result), without the plug-in's log around them.
std::string host_lines(const std::string& output) {
  std::string lines;
  for (size_t at = output.find("host: "); at != std::string::npos;
       at = output.find("host: ", at + 1)) {
    lines += output.substr(at, output.find('\n', at) - at) + "\n";
  }
  return lines;
}

class ExampleHosts : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    temp_root.write("/etc/mqtt_par.set",
                    std::string("FSUID=") + kFsuId + "\nmqtt_ip=127.0.0.1\nmqtt_port=" +
                        std::to_string(broker.port()) + "\nmqtt_clientid=fsu-example\n");
  }
  // What the host printed so far, waiting up to timeout_s for a line holding what.
  std::string output_with(const std::string& what, int timeout_s) {
    std::string out;
    for (int i = 0; i < timeout_s * 10; ++i) {
      out = temp_root.read("/host-output.txt");
      if (out.find(what) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return out;
  }
  MosquittoBroker broker;
};

TEST_F(ExampleHosts, MinimalHostRunsACommandThroughItsCallbackAndShowsItsStatus) {
  MqttTestClient cloud(broker.uri(), "cloud");
  ASSERT_TRUE(cloud.subscribe("$dp"));
  ASSERT_TRUE(cloud.subscribe("$crsp/cmduuid"));
  HostProcess host(example_command(FSULINK_MINIMAL_HOST, {FSULINK_LIBRARY_PATH}),
                   temp_root.path("/host-output.txt"));
  ASSERT_TRUE(host.started());

  ASSERT_TRUE(cloud.wait_message_on("$dp", (kStartupWaitSec + 15) * 1000).has_value())
      << temp_root.read("/host-output.txt").substr(0, 4000);
  const std::string command =
      std::string(R"({"msgid":"SET_POINT","cmdid":"ex-1","json":{"fsuid":")") + kFsuId +
      R"(","Devid":"fsu-main","tsemaphore":[{"id":"0416104001","setupval":"230"}]}})";
  ASSERT_TRUE(cloud.publish("$creq/cmduuid", command));
  auto ack = cloud.wait_message_on("$crsp/cmduuid", 20000);
  ASSERT_TRUE(ack.has_value());
  const std::optional<std::string> text = frame_text(ack->payload);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(
      *text,
      std::string(R"({ "cmdid": "ex-1", "msgid": "SET_POINT_ACK", "json": { "fsuid": ")") + kFsuId +
          R"(", "Devid": "fsu-main", "resultlist": [ { "id": "0416104001", "result": 1 } ] } })");

  const std::string out = output_with("host: status MQTT 正常接入", 30);
  EXPECT_THAT(out, HasSubstr("host: set point fsu-main 0416104001 = 230\n"));
  EXPECT_THAT(out, HasSubstr("host: status MQTT 启动中,Wait "));
  EXPECT_THAT(out, HasSubstr("host: status MQTT 正常接入"));
  EXPECT_THAT(out, HasSubstr("host: health {"));
  host.stop();
}

TEST_F(ExampleHosts, CtiotHostsUplinksArriveOnItsTopics) {
  MqttTestClient cloud(broker.uri(), "cloud");
  ASSERT_TRUE(cloud.subscribe("ctiot/upload/example/#"));
  HostProcess host(example_command(FSULINK_CTIOT_UPLINK_HOST, {"ctiot/upload/example"}),
                   temp_root.path("/host-output.txt"));
  ASSERT_TRUE(host.started());
  EXPECT_EQ(host.wait_exit(kStartupWaitSec + 30), 0)
      << temp_root.read("/host-output.txt").substr(0, 4000);

  const std::vector<std::string> want = {"online",  "property", "property", "ntp",
                                         "version", "config",   "event",    "property"};
  std::vector<std::string> got;
  std::vector<std::string> payloads;
  while (auto m = cloud.wait_message(got.size() < want.size() ? 5000 : 200)) {
    got.push_back(m->topic.substr(std::string("ctiot/upload/example/").size()));
    payloads.push_back(m->payload);
  }
  EXPECT_EQ(got, want) << host_lines(temp_root.read("/host-output.txt"));
  ASSERT_EQ(payloads.size(), want.size());
  EXPECT_THAT(payloads[6], HasSubstr(R"("events": [ { "id": "0416001001")"));
  EXPECT_THAT(payloads[7], HasSubstr(R"({ "id": "0416001001", "value": "1" })"));
}

}  // namespace
