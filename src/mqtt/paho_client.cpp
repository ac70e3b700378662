#include "mqtt/paho_client.h"

#include <cstdlib>
#include <cstring>

#include "fsulink.h"
#include "mqtt/session_callbacks.h"
#include "platform/boundary.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "Create Mqtt";
// The session is about to connect anew; in-flight messages are not waited for.
constexpr int kDisconnectTimeoutMs = 0;
// The message stays with the library, which offers it again or frees it at teardown.
constexpr int kMessageNotTaken = 0;
constexpr int kMessageTaken = 1;

// The message and its topic belong to the callback once it takes them; they are released
// on every way out.
struct ArrivedMessage {
  char* topic;
  MQTTClient_message* message;
  ~ArrivedMessage() {
    if (message != nullptr) MQTTClient_freeMessage(&message);
    if (topic != nullptr) MQTTClient_free(topic);
  }
};

class PahoClientFactory final : public ClientFactory {
 public:
  std::unique_ptr<MqttClient> create(const std::string& server_uri,
                                     const std::string& client_id) override {
    return PahoClient::create(server_uri, client_id);
  }
};

}  // namespace

int uri_port(const std::string& server_uri) {
  const size_t colon = server_uri.rfind(':');
  if (colon == std::string::npos || colon + 1 >= server_uri.size()) return -1;
  char* end = nullptr;
  const long port = std::strtol(server_uri.c_str() + colon + 1, &end, 10);
  return *end == '\0' && port > 0 && port < 65536 ? static_cast<int>(port) : -1;
}

std::unique_ptr<PahoClient> PahoClient::create(const std::string& server_uri,
                                               const std::string& client_id) {
  MQTTClient handle = nullptr;
  // With a clean session nothing kept would be of use after a restart; in memory the
  // in-flight messages cost no file writes, and nothing in /tmp can stop the connect.
  int rc = MQTTClient_create(&handle, server_uri.c_str(), client_id.c_str(),
                             MQTTCLIENT_PERSISTENCE_NONE, nullptr);
  if (rc != MQTTCLIENT_SUCCESS || handle == nullptr) {
    SULOG_WRITE(kTag, __LINE__, "MQTTClient_create failed, rc=%d", rc);
    if (handle != nullptr) MQTTClient_destroy(&handle);
    return nullptr;
  }
  return std::unique_ptr<PahoClient>(new PahoClient(handle, uri_port(server_uri)));
}

PahoClient::~PahoClient() {
  if (handle_ == nullptr) return;
  // Both calls below free the message a callback may still be reading.
  gate_.close();
  // Destroying a client that still holds its connection (a refused publish does not
  // break it) leaves the socket open: one descriptor lost per reconnect, and the broker
  // keeps the old session until it notices.
  if (MQTTClient_isConnected(handle_)) MQTTClient_disconnect(handle_, kDisconnectTimeoutMs);
  MQTTClient_destroy(&handle_);
}

int PahoClient::set_callbacks(ClientEvents& events) {
  events_ = &events;
  return MQTTClient_setCallbacks(handle_, this, on_connection_lost, on_message_arrived,
                                 on_delivery_complete);
}

int PahoClient::connect(const ConnectSettings& settings) {
  MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
  options.keepAliveInterval = settings.keep_alive_sec;
  options.cleansession = settings.clean_session ? 1 : 0;
  options.MQTTVersion = MQTTVERSION_DEFAULT;
  options.username = settings.user_name;
  options.password = settings.password;
  // QoS and bytes stay as they are; only more of them may be under way at once.
  options.reliable = 0;
  options.maxInflightMessages = kMaxInflightMessages;
  const std::vector<ino_t> before = platform::socket_inodes();
  const int rc = MQTTClient_connect(handle_, &options);
  if (rc == MQTTCLIENT_SUCCESS) find_socket(before);
  return rc;
}

// The library writes a command's PUBACK and then the plug-in's acknowledgment as two
// small writes; with Nagle's algorithm the second waits for the peer's delayed ACK of
// the first (40 ms). Without the socket the session still works, only slower.
void PahoClient::find_socket(const std::vector<ino_t>& before) {
  socket_ = platform::find_new_tcp_socket(before, broker_port_);
  if (!socket_ || !platform::set_tcp_nodelay(*socket_)) {
    socket_.reset();
    SULOG_WRITE(kTag, __LINE__, "session socket not found, TCP options not set");
  }
}

int PahoClient::subscribe(const char* topic, int qos) {
  return MQTTClient_subscribe(handle_, topic, qos);
}

int PahoClient::publish(const char* topic, const char* payload, int length, int qos) {
  if (topic == nullptr || length < 0 || (payload == nullptr && length > 0)) {
    return MQTTCLIENT_NULL_PARAMETER;
  }
  MQTTClient_deliveryToken token = 0;
  return MQTTClient_publish(handle_, topic, length, payload, qos, 0, &token);
}

void PahoClient::on_connection_lost(void* context, char* /*cause*/) {
  auto* self = static_cast<PahoClient*>(context);
  GatePass pass(self->gate_);
  if (!pass || self->events_ == nullptr) return;
  // Nothing may unwind into the library's C code.
  platform::guarded_void("connection lost", [&] { self->events_->connection_lost(); });
}

int PahoClient::on_message_arrived(void* context, char* topic, int topic_len,
                                   MQTTClient_message* message) {
  auto* self = static_cast<PahoClient*>(context);
  GatePass pass(self->gate_);
  if (!pass) return kMessageNotTaken;
  ArrivedMessage arrived{topic, message};
  if (self->events_ == nullptr || topic == nullptr || message == nullptr) return kMessageTaken;
  // The topic's length is given only when it holds a zero byte.
  const int length = topic_len > 0 ? topic_len : static_cast<int>(std::strlen(topic));
  const char* payload =
      message->payload != nullptr ? static_cast<const char*>(message->payload) : "";
  const int payload_length =
      message->payload != nullptr && message->payloadlen > 0 ? message->payloadlen : 0;
  platform::guarded_void("message arrived", [&] {
    self->events_->message_arrived(topic, length, payload, payload_length);
  });
  return kMessageTaken;
}

// A PUBACK from the broker: the broker holds back its next message (a command, say) until
// it sees this side's ACK, which the kernel would delay.
void PahoClient::on_delivery_complete(void* context, MQTTClient_deliveryToken /*token*/) {
  auto* self = static_cast<PahoClient*>(context);
  GatePass pass(self->gate_);
  if (!pass) return;
  // The library's thread is the one that closes the socket on a loss, and it is here.
  if (self->socket_ && platform::still_refers_to(*self->socket_)) {
    platform::set_tcp_quickack(self->socket_->fd);
  }
  platform::guarded_void("delivery complete", [] { report_delivery_complete(); });
}

ClientFactory& paho_client_factory() {
  static auto* factory = new PahoClientFactory;
  return *factory;
}

}  // namespace fsulink::mqtt
