#include "support/mqtt_test_client.h"

#include <chrono>
#include <stdexcept>

namespace fsulink::testing {

MqttTestClient::MqttTestClient(const std::string& uri, const std::string& client_id) {
  if (MQTTClient_create(&client_, uri.c_str(), client_id.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                        nullptr) != MQTTCLIENT_SUCCESS) {
    throw std::runtime_error("MQTTClient_create failed");
  }
  MQTTClient_setCallbacks(client_, this, &MqttTestClient::on_lost, &MqttTestClient::on_message,
                          nullptr);
  MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
  opts.keepAliveInterval = 20;
  opts.cleansession = 1;
  // Up to this many of a burst under way at once; publish() itself still waits for each.
  opts.reliable = 0;
  opts.maxInflightMessages = kBurstWindow;
  int rc = MQTTClient_connect(client_, &opts);
  if (rc != MQTTCLIENT_SUCCESS) {
    MQTTClient_destroy(&client_);
    throw std::runtime_error("test client cannot connect: " + std::to_string(rc));
  }
}

MqttTestClient::~MqttTestClient() {
  if (client_ == nullptr) return;
  if (MQTTClient_isConnected(client_)) MQTTClient_disconnect(client_, 1000);
  MQTTClient_destroy(&client_);
  // A message callback the library's thread was still running has let go of the mutex
  // once this takes it, and touches nothing of this client after that.
  const std::lock_guard<std::mutex> lock(mutex_);
}

bool MqttTestClient::subscribe(const std::string& topic_filter, int qos) {
  return MQTTClient_subscribe(client_, topic_filter.c_str(), qos) == MQTTCLIENT_SUCCESS;
}

bool MqttTestClient::publish(const std::string& topic, const std::string& payload, int qos) {
  MQTTClient_deliveryToken token = 0;
  int rc = MQTTClient_publish(client_, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), qos, 0, &token);
  if (rc != MQTTCLIENT_SUCCESS) return false;
  // At QoS 1 this waits up to 5 s for the broker's acknowledgment, so true means that the broker
  // has the message.
  return MQTTClient_waitForCompletion(client_, token, 5000) == MQTTCLIENT_SUCCESS;
}

bool MqttTestClient::publish_burst(const std::string& topic,
                                   const std::vector<std::string>& payloads, int qos) {
  for (const std::string& payload : payloads) {
    MQTTClient_deliveryToken token = 0;
    if (MQTTClient_publish(client_, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                           qos, 0, &token) != MQTTCLIENT_SUCCESS) {
      return false;
    }
  }
  return true;
}

std::optional<ReceivedMessage> MqttTestClient::wait_message(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before waiting, so a message already queued returns at once.
  if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [this] { return !messages_.empty(); })) {
    return std::nullopt;
  }
  ReceivedMessage m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

std::optional<ReceivedMessage> MqttTestClient::wait_message_on(const std::string& topic,
                                                               int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // A skipped message uses up the wait instead of restarting it: with 1000 ms given and another
    // topic's message after 300 ms, about 700 ms remain. Skipped messages are gone from the queue
    // for good.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto m = wait_message(static_cast<int>(left.count()));
    if (!m) return std::nullopt;
    if (m->topic == topic) return m;
  }
}

int MqttTestClient::on_message(void* context, char* topic, int topic_len,
                               MQTTClient_message* message) {
  auto* self = static_cast<MqttTestClient*>(context);
  ReceivedMessage m;
  m.topic = topic_len > 0 ? std::string(topic, static_cast<size_t>(topic_len)) : std::string(topic);
  m.payload.assign(static_cast<const char*>(message->payload),
                   static_cast<size_t>(message->payloadlen));
  MQTTClient_freeMessage(&message);
  MQTTClient_free(topic);
  // Notified under the mutex, so that the destructor, once it holds the mutex, knows the
  // callback is done with the condition variable.
  const std::lock_guard<std::mutex> lock(self->mutex_);
  self->messages_.push_back(std::move(m));
  self->arrived_.notify_all();
  return 1;
}

void MqttTestClient::on_lost(void* /*context*/, char* /*cause*/) {}

}  // namespace fsulink::testing
