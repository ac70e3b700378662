// Measurements, not checks: disabled by default, run by hand with
//   latency_figures_test --gtest_also_run_disabled_tests
// The round trip of a set-point command to its acknowledgment, seen by a cloud client
// that is driven by its callbacks and sets TCP_NODELAY: the plug-in, loaded by a host
// process of its own, side by side with a minimal Paho echo client in another process,
// against Mosquitto with its stock setting and with set_tcp_nodelay.
#include <MQTTClient.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "fsulink.h"
#include "platform/tcp_socket.h"
#include "support/mosquitto_broker.h"
#include "support/temp_root.h"

using fsulink::testing::MosquittoBroker;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char kFsuId[] = "FSU-LAT-1";
constexpr const char kCommandTopic[] = "$creq/cmduuid";
constexpr const char kAckTopic[] = "$crsp/cmduuid";
constexpr const char kEchoRequest[] = "echo/req";
constexpr const char kEchoReply[] = "echo/rsp";
constexpr int kRounds = 100;

int accept_set_point(const char*, const char*, const char*) { return 0; }

template <typename F>
F symbol(void* library, const char* name) {
  void* s = dlsym(library, name);
  if (s == nullptr) _exit(11);
  return reinterpret_cast<F>(s);
}

// The host: loads the library and launches the session at once (the start call's 30 s
// wait for a first collection adds nothing here).
[[noreturn]] void run_host() {
  void* library = dlopen(FSULINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) _exit(10);
  symbol<int (*)(SU_SET_AODO_PROC)>(library, "SU_SetCallProc_RC")(accept_set_point);
  auto update = symbol<void (*)(const char*, const char*, int, int, const char*)>(
      library, "SU_UPDATE_SIGNAL_INFO");
  for (int s = 0; s < 20; ++s) {
    update("DEV-0", ("S" + std::to_string(s)).c_str(), SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  }
  symbol<void (*)()>(library, "APP_RUN_PAR_INIT")();
  symbol<int (*)()>(library, "su_mqtt_dev_update")();
  for (;;) pause();
}

// The plain client: replies to each request from inside its callback, at QoS 1 like the
// plug-in's acknowledgment, with the library's socket as it comes.
[[noreturn]] void run_echo(const std::string& uri) {
  MQTTClient client = nullptr;
  if (MQTTClient_create(&client, uri.c_str(), "echo", MQTTCLIENT_PERSISTENCE_NONE, nullptr) != 0) {
    _exit(20);
  }
  auto arrived = [](void* context, char* topic, int, MQTTClient_message* m) -> int {
    MQTTClient_deliveryToken token = 0;
    MQTTClient_publish(static_cast<MQTTClient>(context), kEchoReply, m->payloadlen, m->payload, 1,
                       0, &token);
    MQTTClient_freeMessage(&m);
    MQTTClient_free(topic);
    return 1;
  };
  MQTTClient_setCallbacks(client, client, nullptr, arrived, nullptr);
  MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
  options.reliable = 0;
  options.maxInflightMessages = 20;
  if (MQTTClient_connect(client, &options) != 0) _exit(21);
  MQTTClient_subscribe(client, kEchoRequest, 1);
  for (;;) pause();
}

struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// The cloud: publishes without waiting and hears replies through its callback.
class Cloud {
 public:
  explicit Cloud(const std::string& uri) {
    MQTTClient_create(&client_, uri.c_str(), "cloud", MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    MQTTClient_setCallbacks(client_, this, nullptr, &Cloud::arrived, nullptr);
    MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
    options.reliable = 0;
    options.maxInflightMessages = 20;
    const auto before = fsulink::platform::socket_inodes();
    connected_ = MQTTClient_connect(client_, &options) == 0;
    auto socket =
        fsulink::platform::find_new_tcp_socket(before, std::stoi(uri.substr(uri.rfind(':') + 1)));
    nodelay_ = socket && fsulink::platform::set_tcp_nodelay(*socket);
    MQTTClient_subscribe(client_, kAckTopic, 1);
    MQTTClient_subscribe(client_, kEchoReply, 1);
  }
  ~Cloud() {
    MQTTClient_disconnect(client_, 100);
    MQTTClient_destroy(&client_);
  }
  bool ready() const { return connected_ && nodelay_; }

  // One request and the time until its reply; negative when none came.
  double round_trip_ms(const char* topic, const char* reply_topic, const std::string& payload,
                       int qos) {
    std::unique_lock<std::mutex> lock(mutex_);
    replies_.clear();
    lock.unlock();
    const Clock::time_point sent = Clock::now();
    MQTTClient_deliveryToken token = 0;
    MQTTClient_publish(client_, topic, static_cast<int>(payload.size()), payload.data(), qos, 0,
                       &token);
    lock.lock();
    Clock::time_point at;
    if (!heard_.wait_for(lock, std::chrono::seconds(3), [&] {
          for (const auto& r : replies_) {
            if (r.first == reply_topic) {
              at = r.second;
              return true;
            }
          }
          return false;
        })) {
      return -1;
    }
    return std::chrono::duration<double, std::milli>(at - sent).count();
  }

 private:
  static int arrived(void* context, char* topic, int, MQTTClient_message* m) {
    const Clock::time_point now = Clock::now();
    auto* self = static_cast<Cloud*>(context);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->replies_.emplace_back(topic, now);
    }
    self->heard_.notify_all();
    MQTTClient_freeMessage(&m);
    MQTTClient_free(topic);
    return 1;
  }

  MQTTClient client_ = nullptr;
  bool connected_ = false;
  bool nodelay_ = false;
  std::mutex mutex_;
  std::condition_variable heard_;
  std::vector<std::pair<std::string, Clock::time_point>> replies_;
};

struct Figure {
  double median = 0;
  double worst = 0;
  int lost = 0;
};

Figure measure(Cloud& cloud, const char* topic, const char* reply, const std::string& payload,
               int qos) {
  for (int i = 0; i < 5; ++i) cloud.round_trip_ms(topic, reply, payload, qos);  // warm-up
  std::vector<double> ms;
  Figure f;
  for (int i = 0; i < kRounds; ++i) {
    double t = cloud.round_trip_ms(topic, reply, payload, qos);
    if (t < 0) {
      ++f.lost;
    } else {
      ms.push_back(t);
    }
  }
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  f.median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  f.worst = ms.back();
  return f;
}

void run_figures(bool broker_nodelay, fsulink::testing::TempRoot& root) {
  MosquittoBroker broker(broker_nodelay);
  root.write("/etc/mqtt_par.set",
             std::string("FSUID=") + kFsuId + "\nmqtt_ip=127.0.0.1\nmqtt_port=" +
                 std::to_string(broker.port()) + "\nmqtt_clientid=fsu-lat\nUploadCycleTime=60\n");
  // Both forked before this process has an MQTT client of its own.
  Child host;
  host.pid = fork();
  ASSERT_GE(host.pid, 0);
  if (host.pid == 0) run_host();
  Child echo;
  echo.pid = fork();
  ASSERT_GE(echo.pid, 0);
  if (echo.pid == 0) run_echo(broker.uri());

  Cloud cloud(broker.uri());
  ASSERT_TRUE(cloud.ready());
  const std::string command = std::string(R"({"msgid":"SET_POINT","cmdid":"c","json":{"fsuid":")") +
                              kFsuId +
                              R"(","Devid":"DEV-0","tsemaphore":[{"id":"S1","setupval":"5"}]}})";
  // The session connects within a few seconds of its launch.
  bool answered = false;
  for (int i = 0; i < 30 && !answered; ++i) {
    answered = cloud.round_trip_ms(kCommandTopic, kAckTopic, command, 1) >= 0;
  }
  ASSERT_TRUE(answered);
  for (int qos : {0, 1}) {
    Figure plugin = measure(cloud, kCommandTopic, kAckTopic, command, qos);
    Figure plain = measure(cloud, kEchoRequest, kEchoReply, command, qos);
    std::printf(
        "[figure] broker set_tcp_nodelay %-5s cloud QoS %d, %d commands: plug-in median %.2f ms "
        "worst %.2f ms (%d lost) | plain Paho echo median %.2f ms worst %.2f ms (%d lost)\n",
        broker_nodelay ? "true" : "false", qos, kRounds, plugin.median, plugin.worst, plugin.lost,
        plain.median, plain.worst, plain.lost);
  }
}

class LatencyFigures : public fsulink::testing::TempRootTest {};

TEST_F(LatencyFigures, DISABLED_CommandToAcknowledgmentWithAStockBroker) {
  run_figures(false, temp_root);
}

TEST_F(LatencyFigures, DISABLED_CommandToAcknowledgmentWithABrokerSettingNoDelay) {
  run_figures(true, temp_root);
}

}  // namespace
