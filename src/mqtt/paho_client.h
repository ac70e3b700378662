#pragma once
// Paho's synchronous client under RAII: one object per created client handle, destroyed
// (and the handle cleared) with the object. The library's callbacks come in through the
// client's gate, and the client is disconnected and destroyed only once none is inside.
#include <MQTTClient.h>

#include <memory>
#include <optional>
#include <string>

#include "mqtt/callback_gate.h"
#include "mqtt/mqtt_client.h"
#include "platform/tcp_socket.h"

namespace fsulink::mqtt {

// QoS 1 messages that may be on their way at once. One would make every frame of an
// upload, and every acknowledgment behind it, wait a full round trip for the one before.
inline constexpr int kMaxInflightMessages = 20;

class PahoClient final : public MqttClient {
 public:
  // Null, with a run-log entry, when the library refuses to create the client.
  static std::unique_ptr<PahoClient> create(const std::string& server_uri,
                                            const std::string& client_id);
  ~PahoClient() override;
  PahoClient(const PahoClient&) = delete;
  PahoClient& operator=(const PahoClient&) = delete;

  void* handle() const override { return handle_; }
  int set_callbacks(ClientEvents& events) override;
  int connect(const ConnectSettings& settings) override;
  int subscribe(const char* topic, int qos) override;
  int publish(const char* topic, const char* payload, int length, int qos) override;

  // The connection's socket once found after the connect; for tests and measurements.
  std::optional<platform::SocketRef> socket() const { return socket_; }

 private:
  PahoClient(MQTTClient handle, int broker_port) : handle_(handle), broker_port_(broker_port) {}
  static void on_connection_lost(void* context, char* cause);
  static int on_message_arrived(void* context, char* topic, int topic_len,
                                MQTTClient_message* message);
  static void on_delivery_complete(void* context, MQTTClient_deliveryToken token);
  void find_socket(const std::vector<ino_t>& before);

  MQTTClient handle_ = nullptr;
  int broker_port_ = -1;
  ClientEvents* events_ = nullptr;
  CallbackGate gate_;
  // Written by the connecting thread before the connection can deliver anything.
  std::optional<platform::SocketRef> socket_;
};

// The factory the session uses in production.
ClientFactory& paho_client_factory();

// The port of a "tcp://host:port" URI; -1 when it has none.
int uri_port(const std::string& server_uri);

}  // namespace fsulink::mqtt
