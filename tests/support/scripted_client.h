#pragma once
// A scripted broker connection for stepping the session on a manual clock without Paho:
// connects succeed or fail as the script says, and every publish is recorded with its
// time on the session's clock.
#include <memory>
#include <string>
#include <vector>

#include "mqtt/mqtt_client.h"
#include "platform/clock.h"
#include "support/manual_clock.h"

namespace fsulink::testing {

struct ScriptedLink {
  int connect_rc = 0;
  // Publishes accepted while true; the session's publish marks a refusal for reconnection.
  bool accept_publish = true;
  std::vector<int64_t> connect_times;
  mqtt::ClientEvents* sink = nullptr;
  struct Publish {
    std::string topic;
    std::string payload;
    int64_t at_ms;
  };
  std::vector<Publish> published;
  testing::ManualClock* clock = nullptr;
};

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
  int publish(const char* topic, const char* payload, int length, int /*qos*/) override {
    if (!link_.accept_publish) return -1;
    link_.published.push_back(
        {topic, std::string(payload, static_cast<size_t>(length)), link_.clock->monotonic_ms()});
    return 0;
  }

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

}  // namespace fsulink::testing
