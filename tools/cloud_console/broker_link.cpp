#include "cloud_console/broker_link.h"

#include <utility>

#include "cloud_console/console_output.h"

namespace cloud_console {

namespace {

constexpr int kQos = 1;
constexpr int kReceiveMs = 200;

}  // namespace

BrokerLink::BrokerLink(std::string broker, std::string client_id)
    : broker_(std::move(broker)), client_id_(std::move(client_id)) {}

BrokerLink::~BrokerLink() {
  if (client_ == nullptr) return;
  if (MQTTClient_isConnected(client_)) MQTTClient_disconnect(client_, 1000);
  MQTTClient_destroy(&client_);
}

bool BrokerLink::create() {
  int rc = MQTTClient_create(&client_, broker_.c_str(), client_id_.c_str(),
                             MQTTCLIENT_PERSISTENCE_NONE, nullptr);
  if (rc != MQTTCLIENT_SUCCESS) {
    say("cannot create a client for %s (rc %d)", broker_.c_str(), rc);
    client_ = nullptr;
    return false;
  }
  return true;
}

bool BrokerLink::connected() const { return MQTTClient_isConnected(client_) != 0; }

bool BrokerLink::connect() {
  MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
  opts.keepAliveInterval = 20;
  opts.cleansession = 1;
  // Several messages in flight at once: a command and the property requests sent right
  // after it would otherwise each wait for the one before to be acknowledged, in the
  // library's 100 ms steps, and the times shown would be the console's own.
  opts.reliable = 0;
  int rc = MQTTClient_connect(client_, &opts);
  if (rc != MQTTCLIENT_SUCCESS) {
    say("connect to %s failed (rc %d); retrying", broker_.c_str(), rc);
    return false;
  }
  return true;
}

bool BrokerLink::subscribe(const char* topic) {
  int rc = MQTTClient_subscribe(client_, topic, kQos);
  if (rc != MQTTCLIENT_SUCCESS) {
    say("subscribe %s failed (rc %d)", topic, rc);
    return false;
  }
  return true;
}

bool BrokerLink::publish(const char* topic, const std::string& payload) {
  MQTTClient_message message = MQTTClient_message_initializer;
  message.payload = const_cast<char*>(payload.data());
  message.payloadlen = static_cast<int>(payload.size());
  message.qos = kQos;
  // Not waited for: the synchronous client would hold the loop in 100 ms steps, and the
  // reply itself tells that the message arrived.
  MQTTClient_deliveryToken token = 0;
  int rc = MQTTClient_publishMessage(client_, topic, &message, &token);
  if (rc != MQTTCLIENT_SUCCESS) {
    say("  publish failed (rc %d)", rc);
    return false;
  }
  return true;
}

bool BrokerLink::receive(const Handler& handle) {
  char* topic = nullptr;
  int topic_len = 0;
  MQTTClient_message* message = nullptr;
  int rc = MQTTClient_receive(client_, &topic, &topic_len, &message, kReceiveMs);
  if (message != nullptr) {
    std::string t = topic_len > 0 ? std::string(topic, static_cast<size_t>(topic_len)) : topic;
    std::string_view payload(static_cast<const char*>(message->payload),
                             static_cast<size_t>(message->payloadlen));
    handle(t, payload);
    MQTTClient_freeMessage(&message);
  }
  if (topic != nullptr) MQTTClient_free(topic);
  return rc == MQTTCLIENT_SUCCESS || rc == MQTTCLIENT_TOPICNAME_TRUNCATED;
}

}  // namespace cloud_console
