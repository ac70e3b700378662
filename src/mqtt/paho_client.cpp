#include "mqtt/paho_client.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fsulink.h"
#include "mqtt/arrived_message.h"
#include "mqtt/session_callbacks.h"
#include "mqtt/tls_refusal.h"
#include "network/tcp_connect.h"
#include "platform/boundary.h"
#include "platform/files.h"
#include "records/exported_records.h"
#include "records/health_counters.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "Create Mqtt";
// The session is about to connect anew; in-flight messages are not waited for.
constexpr int kDisconnectTimeoutMs = 0;
// The message stays with the library, which offers it again or frees it at teardown.
constexpr int kMessageNotTaken = 0;
constexpr int kMessageTaken = 1;
// A refused TLS connect is followed by one plain TCP connect, to tell a certificate that
// does not name the broker from a broker that cannot be reached.
constexpr std::chrono::milliseconds kReachableWait{3000};
constexpr int kRecheckTimeoutSec = 5;
constexpr const char kRecheckClientId[] = "fsulink-tls-check";
constexpr const char kTlsRefusedLog[] = "TLS connect to %s refused: %s (%s)";
constexpr const char kStalledLog[] =
    "no PUBACK from the broker within %d ms, %d messages waiting: connection counted as lost";
// One and a half keep-alive intervals: a broker that is merely slow answers within it.
constexpr int kBrokerWaitPerKeepAliveMs = 1500;

class PahoClientFactory final : public ClientFactory {
 public:
  std::unique_ptr<MqttClient> create(const std::string& server_uri,
                                     const std::string& client_id) override {
    records::BrokerTls tls = records::broker_tls();
    if (!tls.enabled) tls = {};
    return PahoClient::create(server_uri, client_id, tls);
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

std::string uri_host(const std::string& server_uri) {
  const size_t scheme = server_uri.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t colon = server_uri.rfind(':');
  const size_t end = colon == std::string::npos || colon < start ? server_uri.size() : colon;
  return server_uri.substr(start, end - start);
}

std::unique_ptr<PahoClient> PahoClient::create(const std::string& server_uri,
                                               const std::string& client_id,
                                               const records::BrokerTls& tls) {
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
  return std::unique_ptr<PahoClient>(new PahoClient(handle, server_uri, tls));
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
  // What this client still had in flight is nobody's any more: the session sends its
  // replies again on the next client.
  records::set_gauge(records::Health::messages_in_flight, 0);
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
  broker_wait_ms_ = settings.broker_wait_ms > 0
                        ? settings.broker_wait_ms
                        : settings.keep_alive_sec * kBrokerWaitPerKeepAliveMs;
  refusal_.clear();
  const std::vector<ino_t> before = platform::socket_inodes();
  const int rc = tls_.enabled ? connect_tls(options) : MQTTClient_connect(handle_, &options);
  if (rc == MQTTCLIENT_SUCCESS) find_socket(before);
  return rc;
}

MQTTClient_SSLOptions PahoClient::ssl_options() {
  MQTTClient_SSLOptions ssl = MQTTClient_SSLOptions_initializer;
  ssl.trustStore = tls_.ca_file.empty() ? nullptr : tls_.ca_file.c_str();
  ssl.keyStore = tls_.cert_file.empty() ? nullptr : tls_.cert_file.c_str();
  ssl.privateKey = tls_.key_file.empty() ? nullptr : tls_.key_file.c_str();
  // An encrypted key then fails to load instead of making the TLS library ask for its
  // pass phrase on the host's terminal, blocking the session.
  ssl.privateKeyPassword = "";
  ssl.enableServerCertAuth = 1;
  // Checks that the certificate names the URI's host, the broker as configured.
  ssl.verify = 1;
  // A CA file of its own replaces the system's store rather than adding to it.
  ssl.disableDefaultTrustStore = tls_.ca_file.empty() ? 0 : 1;
  ssl.ssl_error_cb = on_tls_error;
  ssl.ssl_error_context = this;
  return ssl;
}

int PahoClient::connect_tls(MQTTClient_connectOptions& options) {
  const std::string unreadable = unreadable_tls_file(tls_);
  if (!unreadable.empty()) {
    refusal_ = tls_file_refusal_text(unreadable);
    SULOG_WRITE(kTag, __LINE__, kTlsRefusedLog, server_uri_.c_str(), refusal_.c_str(),
                unreadable.c_str());
    return MQTTCLIENT_FAILURE;
  }
  MQTTClient_SSLOptions ssl = ssl_options();
  options.ssl = &ssl;
  {
    std::lock_guard<std::mutex> lock(tls_error_mutex_);
    tls_error_.clear();
  }
  const int rc = MQTTClient_connect(handle_, &options);
  options.ssl = nullptr;
  // A positive code is the broker's answer to the login, given over a verified link.
  if (rc == MQTTCLIENT_FAILURE) explain_tls_refusal();
  return rc;
}

void PahoClient::explain_tls_refusal() {
  std::string error;
  {
    std::lock_guard<std::mutex> lock(tls_error_mutex_);
    error = tls_error_;
  }
  TlsRecheck recheck = TlsRecheck::kUnreachable;
  if (error.empty()) {
    platform::UniqueFd probe(
        network::connect_tcp(records::mqtt_host().c_str(), broker_port_, kReachableWait));
    if (probe.get() >= 0) {
      probe.reset();
      recheck = answers_without_name_check() ? TlsRecheck::kAnswersWithoutName
                                             : TlsRecheck::kRefusedAnyway;
    }
  }
  refusal_ = tls_refusal_text(error, recheck, uri_host(server_uri_),
                              !tls_.cert_file.empty() || !tls_.key_file.empty());
  if (refusal_.empty()) return;
  SULOG_WRITE(kTag, __LINE__, kTlsRefusedLog, server_uri_.c_str(), refusal_.c_str(),
              error.empty() ? "no TLS library error" : error.c_str());
}

// The library checks the broker's name after a handshake that went through and reports
// no error of the TLS library when it does not match; neither does it when the broker
// drops a client certificate it refuses. A second handshake, with the chain checked but
// not the name, tells the two apart. The peer has not proved to be the broker, so the
// login carries neither user name nor password.
bool PahoClient::answers_without_name_check() {
  MQTTClient check = nullptr;
  if (MQTTClient_create(&check, server_uri_.c_str(), kRecheckClientId, MQTTCLIENT_PERSISTENCE_NONE,
                        nullptr) != MQTTCLIENT_SUCCESS) {
    if (check != nullptr) MQTTClient_destroy(&check);
    return false;
  }
  MQTTClient_SSLOptions ssl = ssl_options();
  ssl.verify = 0;
  // Its errors are of no further use, and unclaimed the library prints them to stderr.
  ssl.ssl_error_context = nullptr;
  MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
  options.connectTimeout = kRecheckTimeoutSec;
  options.ssl = &ssl;
  const int rc = MQTTClient_connect(check, &options);
  if (rc == MQTTCLIENT_SUCCESS) MQTTClient_disconnect(check, kDisconnectTimeoutMs);
  MQTTClient_destroy(&check);
  // A code of the broker's own (a refused login) still came over the handshake.
  return rc >= MQTTCLIENT_SUCCESS;
}

// Keeps the first error of an attempt: the later ones follow from it.
int PahoClient::on_tls_error(const char* text, size_t length, void* context) {
  auto* self = static_cast<PahoClient*>(context);
  if (self == nullptr) return 0;
  std::lock_guard<std::mutex> lock(self->tls_error_mutex_);
  if (self->tls_error_.empty() && text != nullptr) {
    self->tls_error_.assign(text, length);
    while (!self->tls_error_.empty() &&
           (self->tls_error_.back() == '\n' || self->tls_error_.back() == '\r')) {
      self->tls_error_.pop_back();
    }
  }
  return 0;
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
  int token = 0;
  return publish_tracked(topic, payload, length, qos, &token);
}

int PahoClient::publish_tracked(const char* topic, const char* payload, int length, int qos,
                                int* token) {
  *token = 0;
  if (topic == nullptr || length < 0 || (payload == nullptr && length > 0)) {
    return MQTTCLIENT_NULL_PARAMETER;
  }
  if (qos > 0 && !wait_for_slot()) {
    SULOG_WRITE(kTag, __LINE__, kStalledLog, broker_wait_ms_, kMaxInflightMessages);
    if (events_ != nullptr) events_->connection_lost();
    return MQTTCLIENT_MAX_MESSAGES_INFLIGHT;
  }
  MQTTClient_deliveryToken delivery = 0;
  const int rc = MQTTClient_publish(handle_, topic, length, payload, qos, 0, &delivery);
  if (rc == MQTTCLIENT_SUCCESS && qos > 0) {
    note_in_flight();
    *token = delivery;
  }
  return rc;
}

int64_t PahoClient::now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The library takes no more than its in-flight messages; given one more, it waits inside
// the publish for as long as the broker keeps the link up without acknowledging.
bool PahoClient::wait_for_slot() {
  std::unique_lock<std::mutex> lock(flow_mutex_);
  const bool free =
      flow_changed_.wait_for(lock, std::chrono::milliseconds(broker_wait_ms_),
                             [this] { return in_flight_ < kMaxInflightMessages || lost_; });
  // After a loss the library refuses the publish itself, at once.
  return free;
}

void PahoClient::note_in_flight() {
  std::lock_guard<std::mutex> lock(flow_mutex_);
  if (++in_flight_ == 1) progress_ms_.store(now_ms());
  show_in_flight();
}

// Under flow_mutex_. The delivery may be reported before its publish has returned: the
// count then dips below 0 for a moment, which the gauge does not show.
void PahoClient::show_in_flight() const {
  records::set_gauge(records::Health::messages_in_flight, std::max(in_flight_, 0));
}

void PahoClient::note_delivered() {
  {
    std::lock_guard<std::mutex> lock(flow_mutex_);
    --in_flight_;
    progress_ms_.store(now_ms());
    show_in_flight();
  }
  flow_changed_.notify_all();
}

bool PahoClient::stalled() const {
  std::lock_guard<std::mutex> lock(flow_mutex_);
  return in_flight_ > 0 && !lost_ && now_ms() - progress_ms_.load() > broker_wait_ms_;
}

void PahoClient::on_connection_lost(void* context, char* /*cause*/) {
  auto* self = static_cast<PahoClient*>(context);
  GatePass pass(self->gate_);
  if (!pass) return;
  {
    std::lock_guard<std::mutex> lock(self->flow_mutex_);
    self->lost_ = true;
  }
  self->flow_changed_.notify_all();
  if (self->events_ == nullptr) return;
  // Nothing may unwind into the library's C code.
  platform::guarded_void("connection lost", [&] { self->events_->connection_lost(); });
}

int PahoClient::on_message_arrived(void* context, char* topic, int topic_len,
                                   MQTTClient_message* message) {
  auto* self = static_cast<PahoClient*>(context);
  GatePass pass(self->gate_);
  if (!pass) return kMessageNotTaken;
  const ArrivedMessage arrived(topic, topic_len, message);
  if (self->events_ == nullptr || !arrived.whole()) return kMessageTaken;
  platform::guarded_void("message arrived", [&] {
    self->events_->message_arrived(arrived.topic(), arrived.topic_length(), arrived.payload(),
                                   arrived.payload_length());
  });
  return kMessageTaken;
}

// A PUBACK from the broker: the broker holds back its next message (a command, say) until
// it sees this side's ACK, which the kernel would delay.
void PahoClient::on_delivery_complete(void* context, MQTTClient_deliveryToken token) {
  auto* self = static_cast<PahoClient*>(context);
  GatePass pass(self->gate_);
  if (!pass) return;
  self->note_delivered();
  // The library's thread is the one that closes the socket on a loss, and it is here.
  if (self->socket_ && platform::still_refers_to(*self->socket_)) {
    platform::set_tcp_quickack(self->socket_->fd);
  }
  platform::guarded_void("delivery complete", [&] {
    report_delivery_complete();
    if (self->events_ != nullptr) self->events_->delivery_complete(token);
  });
}

ClientFactory& paho_client_factory() {
  static auto* factory = new PahoClientFactory;
  return *factory;
}

}  // namespace fsulink::mqtt
