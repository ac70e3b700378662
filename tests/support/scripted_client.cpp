#include "support/scripted_client.h"

#include <utility>

namespace fsulink::testing {

namespace {

// One publish in progress on a client of the script, for the scope of the call.
class PublishInProgress {
 public:
  explicit PublishInProgress(BrokerScript& script) : script_(script) {
    if (script_.publishes_in_progress.fetch_add(1) != 0) {
      script_.overlapping_publishes.fetch_add(1);
    }
  }
  ~PublishInProgress() { script_.publishes_in_progress.fetch_sub(1); }
  PublishInProgress(const PublishInProgress&) = delete;
  PublishInProgress& operator=(const PublishInProgress&) = delete;

 private:
  BrokerScript& script_;
};

}  // namespace

std::vector<int64_t> BrokerScript::publish_times(const std::string& topic) {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<int64_t> times;
  for (const ScriptedPublish& p : published) {
    if (p.topic == topic) times.push_back(p.at_sec);
  }
  return times;
}

std::vector<ScriptedPublish> BrokerScript::calls_so_far() {
  std::lock_guard<std::mutex> lock(mutex);
  return calls;
}

ScriptedClient::ScriptedClient(BrokerScript& script, int id, std::unique_ptr<mqtt::MqttClient> real)
    : script_(script), id_(id), real_(std::move(real)) {
  std::lock_guard<std::mutex> lock(script_.mutex);
  ++script_.live_clients;
}

ScriptedClient::~ScriptedClient() {
  {
    std::lock_guard<std::mutex> lock(script_.mutex);
    --script_.live_clients;
    script_.events.push_back("destroy " + std::to_string(id_));
  }
  alive_ = 0;
  if (script_.on_destroy) script_.on_destroy(handle());
}

void* ScriptedClient::handle() const {
  if (real_) return real_->handle();
  return const_cast<ScriptedClient*>(this);
}

int ScriptedClient::set_callbacks(mqtt::ClientEvents& events) {
  {
    std::lock_guard<std::mutex> lock(script_.mutex);
    script_.sink = &events;
  }
  return real_ ? real_->set_callbacks(events) : 0;
}

int ScriptedClient::connect(const mqtt::ConnectSettings& settings) {
  mqtt::ClientEvents* sink = nullptr;
  {
    std::lock_guard<std::mutex> lock(script_.mutex);
    script_.last_settings = settings;
    script_.connect_times.push_back(script_.clock.now_sec());
    script_.events.push_back("connect " + std::to_string(id_));
    sink = script_.sink;
  }
  if (script_.during_connect && sink != nullptr) script_.during_connect(*sink);
  return real_ ? real_->connect(settings) : script_.connect_rc;
}

std::string ScriptedClient::refusal() const { return real_ ? real_->refusal() : script_.refusal; }

int ScriptedClient::subscribe(const char* topic, int qos) {
  {
    std::lock_guard<std::mutex> lock(script_.mutex);
    script_.subscriptions.push_back(std::string(topic) + "@" + std::to_string(qos));
  }
  return real_ ? real_->subscribe(topic, qos) : script_.subscribe_rc;
}

int ScriptedClient::publish(const char* topic, const char* payload, int length, int qos) {
  PublishInProgress in_progress(script_);
  // A loss may be reported right after the session read its state: a client the session
  // destroyed meanwhile shows here.
  if (script_.publish_delay.count() > 0) std::this_thread::sleep_for(script_.publish_delay);
  if (alive_ != kAlive) script_.publishes_on_destroyed.fetch_add(1);
  ScriptedPublish call{topic,
                       std::string(payload, static_cast<size_t>(length)),
                       script_.clock.now_sec(),
                       script_.clock.monotonic_ms(),
                       id_,
                       std::this_thread::get_id(),
                       0};
  call.rc = answer(call, payload, length, qos);
  {
    std::lock_guard<std::mutex> lock(script_.mutex);
    script_.calls.push_back(call);
    if (call.rc == 0) script_.published.push_back(call);
  }
  if (call.rc == 0 && script_.after_publish) script_.after_publish(call);
  return call.rc;
}

int ScriptedClient::answer(const ScriptedPublish& call, const char* payload, int length, int qos) {
  if (script_.publish_rc != 0) return script_.publish_rc;
  if (script_.publish_answer) {
    const int rc = script_.publish_answer(call);
    if (rc != 0) return rc;
  }
  return real_ ? real_->publish(call.topic.c_str(), payload, length, qos) : 0;
}

std::unique_ptr<mqtt::MqttClient> ScriptedFactory::create(const std::string& server_uri,
                                                          const std::string& client_id) {
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(script_.mutex);
    script_.events.push_back("create " + server_uri + " " + client_id);
    if (!script_.create_ok) return nullptr;
    id = ++script_.clients_made;
  }
  std::unique_ptr<mqtt::MqttClient> real;
  if (script_.wrapped != nullptr) {
    real = script_.wrapped->create(server_uri, client_id);
    if (!real) return nullptr;
  }
  return std::make_unique<ScriptedClient>(script_, id, std::move(real));
}

}  // namespace fsulink::testing
