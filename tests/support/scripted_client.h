#pragma once
// A scripted broker connection for stepping the session on a manual clock without Paho:
// connects succeed or fail as the script says, and every publish is recorded with its
// time. One per test; the publish function reaches it through a global, as the session
// hands publish a plain function pointer.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fsulink.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/session_state_word.h"
#include "platform/clock.h"

namespace fsulink::testing {

struct ScriptedLink {
  int connect_rc = 0;
  // Publishes accepted while true; a refusal marks the session for reconnection.
  bool accept_publish = true;
  std::vector<int64_t> connect_times;
  mqtt::ClientEvents* sink = nullptr;
  struct Publish {
    std::string topic;
    std::string payload;
    int64_t at_ms;
  };
  std::vector<Publish> published;
  platform::ManualClock* clock = nullptr;
};

inline ScriptedLink*& scripted_link() {
  static ScriptedLink* link = nullptr;
  return link;
}

class ScriptedLinkClient final : public mqtt::MqttClient {
 public:
  explicit ScriptedLinkClient(ScriptedLink& link) : link_(link) {}
  void* handle() const override { return const_cast<ScriptedLinkClient*>(this); }
  int set_callbacks(mqtt::ClientEvents& events) override {
    link_.sink = &events;
    return 0;
  }
  int connect(const mqtt::ConnectSettings& /*settings*/) override {
    link_.connect_times.push_back(link_.clock->now_sec());
    return link_.connect_rc;
  }
  int subscribe(const char* /*topic*/, int /*qos*/) override { return 0; }

 private:
  ScriptedLink& link_;
};

class ScriptedLinkFactory final : public mqtt::ClientFactory {
 public:
  explicit ScriptedLinkFactory(ScriptedLink& link) : link_(link) {}
  std::unique_ptr<mqtt::MqttClient> create(const std::string& /*uri*/,
                                           const std::string& /*id*/) override {
    return std::make_unique<ScriptedLinkClient>(link_);
  }

 private:
  ScriptedLink& link_;
};

inline int scripted_publish(MQTT_OPTIONS* /*session*/, int* mqtt_socket, int /*qos*/,
                            const char* topic, const char* payload, int length) {
  ScriptedLink* link = scripted_link();
  if (link == nullptr || mqtt::load_state(mqtt_socket) != MQ_STATE_CONNECTED) return -3;
  if (!link->accept_publish) {
    mqtt::replace_state(mqtt_socket, MQ_STATE_CONNECTED, MQ_STATE_RECONNECT);
    return -1;
  }
  link->published.push_back(
      {topic, std::string(payload, static_cast<size_t>(length)), link->clock->monotonic_ms()});
  return 0;
}

}  // namespace fsulink::testing
