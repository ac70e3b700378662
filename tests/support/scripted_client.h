#pragma once
// The tests' one broker connection in place of Paho: the session's client and factory,
// driven by a script that a test configures (what a create, connect, subscribe or publish
// answers, and hooks that run inside them) and that records what the session asked of
// every client, in order, with the times on the script's clock. A script may also wrap a
// real factory (Paho's): its clients then make every call on the real client and the
// script only watches, and refuses what its publish settings say.
//
// A scripted client does not track its deliveries (publish_tracked's default): a message
// it took is as good as delivered.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mqtt/mqtt_client.h"
#include "platform/clock.h"

namespace fsulink::testing {

// One publish asked of a scripted client.
struct ScriptedPublish {
  std::string topic;
  std::string payload;
  int64_t at_sec = 0;  // on the script's clock
  int64_t at_ms = 0;   // the same clock's monotonic milliseconds
  int client = 0;      // 1 for the first client the script's factory made, and so on
  std::thread::id thread;
  int rc = 0;  // what the publish answered
};

// What the clients of one script answer, and what they saw, across every client. The
// answers are set by the test between passes; a test whose clients are used from several
// threads reads the records once the threads are joined, or through the copies below.
struct BrokerScript {
  explicit BrokerScript(platform::Clock& script_clock) : clock(script_clock) {}
  BrokerScript(const BrokerScript&) = delete;
  BrokerScript& operator=(const BrokerScript&) = delete;

  platform::Clock& clock;

  // The answers.
  bool create_ok = true;
  int connect_rc = 0;
  std::string refusal;  // what a client says of a refused connect
  int subscribe_rc = 0;
  int publish_rc = 0;                          // not 0: every publish is refused with it
  std::chrono::microseconds publish_delay{0};  // how long each publish takes first
  // When set, the clients are made by it and every call goes to them; create_ok and
  // publish_rc still refuse, the other answers are the real client's.
  mqtt::ClientFactory* wrapped = nullptr;

  // Hooks, run outside the script's mutex.
  // Inside connect(), with the events the session registered.
  std::function<void(mqtt::ClientEvents& events)> during_connect;
  // Before a publish is taken: a result not 0 refuses it with that result.
  std::function<int(const ScriptedPublish& publish)> publish_answer;
  // After each publish taken.
  std::function<void(const ScriptedPublish& publish)> after_publish;
  // As a client is destroyed, with its handle.
  std::function<void(void* handle)> on_destroy;

  // The records.
  std::mutex mutex;
  std::vector<std::string> events;  // "create URI ID", "connect N", "destroy N"
  std::vector<int64_t> connect_times;
  std::vector<std::string> subscriptions;  // "topic@qos"
  mqtt::ConnectSettings last_settings;
  mqtt::ClientEvents* sink = nullptr;
  int clients_made = 0;
  int live_clients = 0;
  std::vector<ScriptedPublish> published;  // every publish taken, in order
  std::vector<ScriptedPublish> calls;      // every publish asked, taken or refused
  std::atomic<int> publishes_in_progress{0};
  std::atomic<int> overlapping_publishes{0};   // begun while another was in progress
  std::atomic<int> publishes_on_destroyed{0};  // reached a client after its destruction

  // The times (at_sec) of the publishes taken on the topic.
  std::vector<int64_t> publish_times(const std::string& topic);
  // A copy of every publish asked so far, taken under the mutex.
  std::vector<ScriptedPublish> calls_so_far();
};

class ScriptedClient final : public mqtt::MqttClient {
 public:
  ScriptedClient(BrokerScript& script, int id, std::unique_ptr<mqtt::MqttClient> real);
  ~ScriptedClient() override;
  ScriptedClient(const ScriptedClient&) = delete;
  ScriptedClient& operator=(const ScriptedClient&) = delete;

  void* handle() const override;
  int set_callbacks(mqtt::ClientEvents& events) override;
  int connect(const mqtt::ConnectSettings& settings) override;
  std::string refusal() const override;
  int subscribe(const char* topic, int qos) override;
  int publish(const char* topic, const char* payload, int length, int qos) override;

 private:
  static constexpr uint32_t kAlive = 0xA11CEu;
  int answer(const ScriptedPublish& call, const char* payload, int length, int qos);

  BrokerScript& script_;
  const int id_;
  std::unique_ptr<mqtt::MqttClient> real_;
  // Cleared by the destructor: a publish that finds it cleared reached a dead client.
  volatile uint32_t alive_ = kAlive;
};

class ScriptedFactory final : public mqtt::ClientFactory {
 public:
  explicit ScriptedFactory(BrokerScript& script) : script_(script) {}
  std::unique_ptr<mqtt::MqttClient> create(const std::string& server_uri,
                                           const std::string& client_id) override;

 private:
  BrokerScript& script_;
};

}  // namespace fsulink::testing
