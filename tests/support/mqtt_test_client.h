#pragma once
// The cloud side in tests: a Paho client that subscribes to topics and collects what
// arrives, byte for byte, and can publish requests.
#include <MQTTClient.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fsulink::testing {

struct ReceivedMessage {
  std::string topic;
  std::string payload;
};

class MqttTestClient {
 public:
  static constexpr int kBurstWindow = 64;
  MqttTestClient(const std::string& uri, const std::string& client_id);
  ~MqttTestClient();
  MqttTestClient(const MqttTestClient&) = delete;
  MqttTestClient& operator=(const MqttTestClient&) = delete;

  bool subscribe(const std::string& topic_filter, int qos = 1);
  bool publish(const std::string& topic, const std::string& payload, int qos = 1);
  // Publishes each in turn without waiting for its completion (the library still holds
  // no more than its window under way), as a cloud sends a flood.
  bool publish_burst(const std::string& topic, const std::vector<std::string>& payloads,
                     int qos = 1);
  // The next message, or nullopt when none arrives within timeout_ms.
  std::optional<ReceivedMessage> wait_message(int timeout_ms);
  // The next message on exactly this topic, skipping others.
  std::optional<ReceivedMessage> wait_message_on(const std::string& topic, int timeout_ms);

 private:
  static int on_message(void* context, char* topic, int topic_len, MQTTClient_message* message);
  static void on_lost(void* context, char* cause);

  MQTTClient client_ = nullptr;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<ReceivedMessage> messages_;
};

}  // namespace fsulink::testing
