#pragma once
// Paho's synchronous client under RAII: one object per created client handle, destroyed
// (and the handle cleared) with the object. The library's callbacks come in through the
// client's gate, and the client is disconnected and destroyed only once none is inside.
#include <MQTTClient.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mqtt/callback_gate.h"
#include "mqtt/mqtt_client.h"
#include "platform/tcp_socket.h"
#include "records/broker_tls.h"

namespace fsulink::mqtt {

// QoS 1 messages that may be on their way at once. One would make every frame of an
// upload, and every acknowledgment behind it, wait a full round trip for the one before.
inline constexpr int kMaxInflightMessages = 20;

// The port of a "tcp://host:port" URI; -1 when it has none.
int uri_port(const std::string& server_uri);
// The host of a "scheme://host:port" URI.
std::string uri_host(const std::string& server_uri);

class PahoClient final : public MqttClient {
 public:
  // Null, with a run-log entry, when the library refuses to create the client. With TLS
  // enabled (an "ssl://" URI) the broker's certificate and its name, the URI's host, are
  // verified at every connect.
  static std::unique_ptr<PahoClient> create(const std::string& server_uri,
                                            const std::string& client_id,
                                            const records::BrokerTls& tls = {});
  ~PahoClient() override;
  PahoClient(const PahoClient&) = delete;
  PahoClient& operator=(const PahoClient&) = delete;

  void* handle() const override { return handle_; }
  int set_callbacks(ClientEvents& events) override;
  int connect(const ConnectSettings& settings) override;
  int subscribe(const char* topic, int qos) override;
  std::string refusal() const override { return refusal_; }
  int publish(const char* topic, const char* payload, int length, int qos) override;
  // Waits for a free in-flight slot for at most the broker wait; past it the connection
  // is reported lost and MQTTCLIENT_MAX_MESSAGES_INFLIGHT returned, as the library itself
  // would otherwise wait for as long as the broker answers pings.
  int publish_tracked(const char* topic, const char* payload, int length, int qos,
                      int* token) override;
  bool stalled() const override;

  // The connection's socket once found after the connect; for tests and measurements.
  std::optional<platform::SocketRef> socket() const { return socket_; }

 private:
  PahoClient(MQTTClient handle, std::string server_uri, records::BrokerTls tls)
      : handle_(handle),
        server_uri_(std::move(server_uri)),
        broker_port_(uri_port(server_uri_)),
        tls_(std::move(tls)) {}
  static void on_connection_lost(void* context, char* cause);
  static int on_message_arrived(void* context, char* topic, int topic_len,
                                MQTTClient_message* message);
  static void on_delivery_complete(void* context, MQTTClient_deliveryToken token);
  static int on_tls_error(const char* text, size_t length, void* context);
  void find_socket(const std::vector<ino_t>& before);
  MQTTClient_SSLOptions ssl_options();
  int connect_tls(MQTTClient_connectOptions& options);
  void explain_tls_refusal();
  bool answers_without_name_check();
  bool wait_for_slot();
  void note_in_flight();
  void show_in_flight() const;
  void note_delivered();
  static int64_t now_ms();

  MQTTClient handle_ = nullptr;
  std::string server_uri_;
  int broker_port_ = -1;
  records::BrokerTls tls_;
  // The TLS library reports on whichever thread runs the handshake.
  std::mutex tls_error_mutex_;
  std::string tls_error_;
  std::string refusal_;
  ClientEvents* events_ = nullptr;
  CallbackGate gate_;
  // Written by the connecting thread before the connection can deliver anything.
  std::optional<platform::SocketRef> socket_;
  // The messages this client published at QoS 1 or 2 and the broker has not acknowledged,
  // and when the broker last made progress on them (a PUBACK, or the first message sent
  // after none was waiting). The library's thread counts down; a PUBACK may come before
  // the publishing thread has counted its message up, so the count may dip below 0.
  mutable std::mutex flow_mutex_;
  std::condition_variable flow_changed_;
  int in_flight_ = 0;
  bool lost_ = false;
  std::atomic<int64_t> progress_ms_{0};
  int broker_wait_ms_ = 30000;
};

// The factory the session uses in production: its clients use TLS as the run parameters
// say.
ClientFactory& paho_client_factory();

}  // namespace fsulink::mqtt
