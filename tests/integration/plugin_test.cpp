// The built library in a host process of its own, loaded with dlopen as the FSU host
// loads it, against a real Mosquitto on loopback; this test is the cloud side. It waits
// the real 30-second start-up wait once.
#include <dlfcn.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <json-c/json.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fsulink.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"
#include "support/temp_root.h"
#include "support/wait_until.h"

using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;
using fsulink::testing::ReceivedMessage;
using fsulink::testing::wait_until;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Written into the configuration file and expected back as the fsuid of the uploaded snapshot; the
// set-point command carries it too.
constexpr const char kFsuId[] = "FSU-IT-9";
// Goes into the configuration as the broker password. The end of the test searches the run log for
// this exact text, so it has to stay distinctive: an ordinary word could turn up in the log by
// chance and fail the check.
constexpr const char kPassword[] = "pw-Plugin-Secret-77";
// Used in two ways: as the lower bound for the measured start delay, and as the base of the first
// upload's deadline, (30 + 15) * 1000 = 45,000 ms.
constexpr int kStartupWaitSec = 30;

std::string g_callback_log;  // set before the host process is forked

// The monotonic clock is shared by all processes of the machine, so a stamp written by the host
// can be subtracted from a reading taken in the test process, and setting the wall clock in
// between does not distort the difference.
double monotonic_sec() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Opens the file anew for each line and appends. Errors stay silent because this runs in the
// forked host, where no test assertion would reach the parent; a lost line shows only as a
// mismatch when the test reads the file.
void append_line(const std::string& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, line.data(), line.size());
  (void)ignored;
  ::close(fd);
}

// Runs inside the host process, so the file is what carries the call over to the test process. The
// command sent below leaves "FSU-MAIN|SP1|42" here, and for the returned 0 the test expects result
// 1 in the acknowledgment.
int host_set_point(const char* device, const char* signal_id, const char* value) {
  append_line(g_callback_log, std::string(device) + "|" + signal_id + "|" + value + "\n");
  return 0;
}

// F is taken on trust: dlsym yields an untyped address, so a signature that differs from the
// library's compiles and then misbehaves at the call. _exit, unlike exit, skips the exit handlers
// and unflushed output buffers that the child inherited from the test process.
template <typename F>
F symbol(void* library, const char* name) {
  void* s = dlsym(library, name);
  if (s == nullptr) _exit(11);
  return reinterpret_cast<F>(s);
}

// The host: loads the library, registers its callback, feeds values, starts the plug-in
// and keeps feeding until it is killed.
[[noreturn]] void run_host(const std::string& start_stamp) {
  // RTLD_NOW makes an unresolved function fail here and not at some later call; RTLD_LOCAL keeps
  // the library's symbols out of the global scope, so each entry point has to be looked up through
  // the handle.
  void* library = dlopen(FSULINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) _exit(10);
  auto set_callback = symbol<int (*)(SU_SET_AODO_PROC)>(library, "SU_SetCallProc_RC");
  auto update = symbol<void (*)(const char*, const char*, int, int, const char*)>(
      library, "SU_UPDATE_SIGNAL_INFO");
  auto start = symbol<void (*)()>(library, "Third_App_start");
  // The callback and the three values are in place before the start, because the test looks for
  // these signals in the very first upload.
  set_callback(host_set_point);
  update("FSU-MAIN", "T1", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "23.5");
  update("FSU-MAIN", "N1", SIG_TYPE_INT, SIG_KIND_EVENT, "4");
  update("SUB-1", "S1", SIG_TYPE_STRING, SIG_KIND_DEC6, "door open");
  // Stamped before the call, so the measured delay includes whatever time start() itself takes.
  append_line(start_stamp, std::to_string(monotonic_sec()) + "\n");
  start();
  for (int i = 0;; ++i) {
    sleep(1);
    // N1 cycles through 4, 5, 6, 4 and so on. Its value at the moment of an upload is therefore
    // unpredictable, and the test matches only the text up to "N1=".
    update("FSU-MAIN", "N1", SIG_TYPE_INT, SIG_KIND_EVENT, std::to_string(4 + i % 3).c_str());
  }
}

// Kills and reaps the host however the test ends.
struct HostProcess {
  pid_t pid = -1;
  ~HostProcess() { stop(); }
  void stop() {
    // Covers a host never forked and a failed fork, both -1. Passing such values on would be
    // harmful: kill with 0 signals the caller's own process group, and with -1 every process it
    // may signal.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Makes the destructor's call after an explicit stop() do nothing; the reaped pid may by then
    // belong to another process.
    pid = -1;
  }
};

// The JSON text of a data-point frame (type byte 3, 16-bit big-endian length).
std::optional<std::string> frame_text(const std::string& payload) {
  if (payload.size() < 3 || payload[0] != '\x03') return std::nullopt;
  // The casts to unsigned char keep bytes from 0x80 up from being sign-extended. For example, the
  // bytes 01 2c give 256 + 44 = 300, and the whole payload must then be 303 bytes; a shorter or
  // longer one is refused.
  size_t length =
      (static_cast<unsigned char>(payload[1]) << 8) | static_cast<unsigned char>(payload[2]);
  if (length != payload.size() - 3) return std::nullopt;
  return payload.substr(3);
}

using Json = std::unique_ptr<json_object, decltype(&json_object_put)>;
// Owns the parsed tree; malformed text gives a null pointer, which callers assert on. Pointers
// obtained through member() are borrowed from this tree and end with it.
Json parse(const std::string& text) {
  return Json(json_tokener_parse(text.c_str()), json_object_put);
}

// An absent member and one that is not a string both read as "<missing>", which keeps them apart
// from an empty string and shows up plainly in a failed comparison.
std::string member_text(json_object* object, const char* key) {
  json_object* m = nullptr;
  if (!json_object_object_get_ex(object, key, &m) || !json_object_is_type(m, json_type_string)) {
    return "<missing>";
  }
  return json_object_get_string(m);
}

// Returns null for an absent member and also for a null object, so lookups can be nested and
// checked once at the end.
json_object* member(json_object* object, const char* key) {
  json_object* m = nullptr;
  return json_object_object_get_ex(object, key, &m) ? m : nullptr;
}

// The snapshot carried by an upload frame, as "dev/id=Value" items.
std::string snapshot_items(json_object* snapshot) {
  std::string items;
  json_object* devlist = member(snapshot, "devlist");
  for (size_t d = 0; devlist != nullptr && d < json_object_array_length(devlist); ++d) {
    json_object* dev = json_object_array_get_idx(devlist, d);
    json_object* idlist = member(dev, "idlist");
    for (size_t s = 0; idlist != nullptr && s < json_object_array_length(idlist); ++s) {
      json_object* sig = json_object_array_get_idx(idlist, s);
      // The closing semicolon lets a substring check pin the end of a value: "SUB-1/S1=door open;"
      // does not match a longer value.
      items += member_text(dev, "dev") + "/" + member_text(sig, "id") + "=" +
               member_text(sig, "Value") + ";";
    }
  }
  return items;
}

class PluginTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    temp_root.write("/etc/mqtt_par.set",
                    std::string("FSUID=") + kFsuId +
                        "\nmqtt_ip=127.0.0.1\nmqtt_port=" + std::to_string(broker.port()) +
                        "\nmqtt_clientid=fsu-it-9\nmqtt_user=fsu-user"
                        "\nmqtt_paswd=" +
                        kPassword + "\nUploadCycleTime=1\n");
    g_callback_log = temp_root.path("/host-callback.log");
  }
  // A member, so the broker is already constructed when SetUp writes its port into the
  // configuration.
  MosquittoBroker broker;
};

TEST_F(PluginTest, HostLoadsStartsAndTheCloudSeesUploadsCommandsAndAReconnect) {
  const std::string start_stamp = temp_root.path("/host-start.txt");
  HostProcess host;
  // Forked before this process has any MQTT client, so the host inherits no library state.
  host.pid = fork();
  ASSERT_GE(host.pid, 0);
  // run_host never returns, so the child cannot go on to run the rest of the test a second time.
  if (host.pid == 0) run_host(start_stamp);

  auto cloud = std::make_unique<MqttTestClient>(broker.uri(), "cloud");
  // Subscribed while the host is still in its start-up wait, so that the first upload is not
  // missed.
  ASSERT_TRUE(cloud->subscribe("$dp"));
  ASSERT_TRUE(cloud->subscribe("$crsp/cmduuid"));

  // The first upload follows the start-up wait and the first connect.
  auto first = cloud->wait_message_on("$dp", (kStartupWaitSec + 15) * 1000);
  const double first_at = monotonic_sec();
  ASSERT_TRUE(first.has_value()) << temp_root.read("/tmp/mqtt_run.log").substr(0, 4000);
  const double started_at = std::stod(temp_root.read("/host-start.txt"));
  std::printf("[figure] start call to first frame: %.3f s (%.3f s beyond the %d s wait)\n",
              first_at - started_at, first_at - started_at - kStartupWaitSec, kStartupWaitSec);
  EXPECT_GE(first_at - started_at, kStartupWaitSec);

  auto wrapper_text = frame_text(first->payload);
  ASSERT_TRUE(wrapper_text.has_value());
  Json wrapper = parse(*wrapper_text);
  ASSERT_TRUE(wrapper);
  // The content member is a string that itself holds a JSON document, hence the second parse.
  Json snapshot = parse(member_text(wrapper.get(), "content"));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(member_text(snapshot.get(), "fsuid"), kFsuId);
  // Pins the order of the two signals as well as the format: "23.5" fed as SIG_KIND_DEC3 arrives
  // as 23.500.
  EXPECT_THAT(snapshot_items(snapshot.get()), HasSubstr("FSU-MAIN/T1=23.500;FSU-MAIN/N1="));
  EXPECT_THAT(snapshot_items(snapshot.get()), HasSubstr("SUB-1/S1=door open;"));

  // A set-point command is executed through the host's callback and acknowledged.
  const std::string command =
      std::string(R"({"msgid":"SET_POINT","cmdid":"cmd-1","json":{"fsuid":")") + kFsuId +
      R"(","Devid":"FSU-MAIN","tsemaphore":[{"id":"SP1","setupval":"42"}]}})";
  const double sent_at = monotonic_sec();
  ASSERT_TRUE(cloud->publish("$creq/cmduuid", command));
  auto ack = cloud->wait_message_on("$crsp/cmduuid", 20000);
  ASSERT_TRUE(ack.has_value());
  std::printf("[figure] set-point command to acknowledgment: %.1f ms\n",
              (monotonic_sec() - sent_at) * 1000);
  auto ack_text = frame_text(ack->payload);
  ASSERT_TRUE(ack_text.has_value());
  Json ack_json = parse(*ack_text);
  ASSERT_TRUE(ack_json);
  EXPECT_EQ(member_text(ack_json.get(), "msgid"), "SET_POINT_ACK");
  EXPECT_EQ(member_text(ack_json.get(), "cmdid"), "cmd-1");
  json_object* results = member(member(ack_json.get(), "json"), "resultlist");
  ASSERT_NE(results, nullptr);
  ASSERT_EQ(json_object_array_length(results), 1u);
  json_object* item = json_object_array_get_idx(results, 0);
  EXPECT_EQ(member_text(item, "id"), "SP1");
  EXPECT_EQ(json_object_get_int(member(item, "result")), 1);
  // Comparing the whole file also shows that the callback ran exactly once; a repeated execution
  // would have added a second line.
  EXPECT_EQ(temp_root.read("/host-callback.log"), "FSU-MAIN|SP1|42\n");
  EXPECT_EQ(temp_root.read("/tmp/VESKMQ_Online"), "online\n");

  // The broker goes away and comes back: the session reconnects and uploads again.
  cloud.reset();
  broker.stop();
  // The broker restarts only after the online file has gone, which shows that the session noticed
  // the loss; an immediate restart could let the later upload pass without that.
  EXPECT_TRUE(wait_until([&] { return !temp_root.exists("/tmp/VESKMQ_Online"); }));
  broker.start();
  cloud = std::make_unique<MqttTestClient>(broker.uri(), "cloud-again");
  ASSERT_TRUE(cloud->subscribe("$dp"));
  auto resumed = cloud->wait_message_on("$dp", 30000);
  ASSERT_TRUE(resumed.has_value());
  EXPECT_TRUE(frame_text(resumed->payload).has_value());

  // Stopped first, so the files read below no longer change.
  host.stop();
  const std::string log = temp_root.read("/tmp/mqtt_run.log");
  EXPECT_THAT(log, HasSubstr("ready start mqtt"));
  EXPECT_THAT(log, HasSubstr("connect DEV MQTT thread"));
  EXPECT_THAT(log, HasSubstr("MQTTClient_connectionLost 1"));
  EXPECT_THAT(log, Not(HasSubstr(kPassword)));
  EXPECT_GT(temp_root.read("/tmp/norl_mqtt_file_hb").size(), 0u);
  // The launcher thread writes the health report from its first step on.
  EXPECT_THAT(temp_root.read("/tmp/fsulink_health.json"), HasSubstr("{\"version\":1,\"time\":"));
}

}  // namespace
