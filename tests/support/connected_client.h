#pragma once
// A Paho client connected to a test broker, standing for the unit's side of the link: the
// handle a session record carries while a test drives the publish function itself.
#include <MQTTClient.h>

#include <stdexcept>
#include <string>

namespace fsulink::testing {

class ConnectedClient {
 public:
  ConnectedClient(const std::string& uri, const char* client_id) {
    if (MQTTClient_create(&client_, uri.c_str(), client_id, MQTTCLIENT_PERSISTENCE_NONE, nullptr) !=
        MQTTCLIENT_SUCCESS) {
      throw std::runtime_error("MQTTClient_create failed");
    }
    MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
    opts.keepAliveInterval = 20;
    opts.cleansession = 1;
    if (MQTTClient_connect(client_, &opts) != MQTTCLIENT_SUCCESS) {
      MQTTClient_destroy(&client_);
      throw std::runtime_error(std::string(client_id) + " cannot connect");
    }
  }
  ~ConnectedClient() {
    if (MQTTClient_isConnected(client_)) MQTTClient_disconnect(client_, 1000);
    MQTTClient_destroy(&client_);
  }
  ConnectedClient(const ConnectedClient&) = delete;
  ConnectedClient& operator=(const ConnectedClient&) = delete;

  MQTTClient handle() const { return client_; }
  void disconnect() { MQTTClient_disconnect(client_, 1000); }

 private:
  MQTTClient client_ = nullptr;
};

}  // namespace fsulink::testing
