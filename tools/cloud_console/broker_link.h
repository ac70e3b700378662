#pragma once
// The console's one MQTT client: Paho's synchronous client without callbacks, polled
// with MQTTClient_receive, so the console owns no locks.
#include <MQTTClient.h>

#include <functional>
#include <string>
#include <string_view>

namespace cloud_console {

class BrokerLink {
 public:
  // A message as it came: its topic and its payload, valid for the call only.
  using Handler = std::function<void(const std::string&, std::string_view)>;

  BrokerLink(std::string broker, std::string client_id);
  ~BrokerLink();
  BrokerLink(const BrokerLink&) = delete;
  BrokerLink& operator=(const BrokerLink&) = delete;

  // Creates the client; false, said, when it cannot.
  bool create();

  bool connected() const;

  // Connects with a clean session; false, said, when the broker refuses or is not there.
  bool connect();

  // Subscribes to topic at the console's QoS; false, said, when refused.
  bool subscribe(const char* topic);

  // Publishes payload on topic without waiting for its delivery; false, said, when it
  // cannot.
  bool publish(const char* topic, const std::string& payload);

  // Waits a short while for one message and hands it to handle; false when the
  // connection is gone.
  bool receive(const Handler& handle);

  const std::string& broker() const { return broker_; }

 private:
  std::string broker_;
  std::string client_id_;
  MQTTClient client_ = nullptr;
};

}  // namespace cloud_console
